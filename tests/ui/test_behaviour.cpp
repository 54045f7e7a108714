// SPDX-License-Identifier: MIT
// What the window does, driven through its buttons with the fake esptool doing the flashing.
//
// | case                    | what it guards                                                     |
// |-------------------------|--------------------------------------------------------------------|
// | choose_package          | version from the firmware member, then the package name, or "—"    |
// | trailing_blank          | a name ending in a blank is the file checked, shown and flashed    |
// | chosen_within_a_frame   | a 60 MB package, or one of many members: read off the window's     |
// |                         | thread, never away from its events longer than a frame             |
// | choice_while_reading    | a later choice wins; Flash meanwhile flashes the new choice or none |
// | package_never_read      | a FIFO, a file past 256 MiB: refused at once; the next choice and  |
// |                         | the close never wait on it                                         |
// | rejected_package        | the boxes (duplicates, missing, unreadable, too big); previous kept|
// | checks_before_flash     | package, port, tool, in that order, one box each                   |
// | successful_flash        | locked while running; bar 100, green, success box, args, unlocked  |
// | chip_check_fails        | bar 0, red, waiting_device, error badge, box naming the port       |
// | failure_causes          | each real failure's own box, in both languages, the rest as today  |
// | write_fails             | "esptool exit code: 2", bar left at the last percentage            |
// | device_line_after_error | an "error" leaves waiting_device, or the port already detected     |
// | thread_cannot_start     | unlocked again, error look, a box saying why; no tool run          |
// | destroyed_mid_flash     | the window going away ends the tool: quick, no directory left      |
// | close_guard             | refused with a warning while flashing, allowed afterwards          |
// | refusal_goes_with_the_flash | the close refusal goes when the flash ends, before its outcome |
// | no_port_lister          | empty chooser, warning 150 ms after start, then port_missing       |
// | pump_under_flood        | a run stops on its time budget and comes back at once; order kept |
// | tool_floods             | a job held at the window's pace: memory bounded (Linux), outcome   |
// |                         | within 2 s of the tool's end, the log's end and what was left out  |
#include "core/tool_location.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"
#include "ui/log_view.h"
#include "ui/wrap_label.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

using namespace halvorn;
using namespace halvorn::test;

namespace {

QString en(const char* key) { return text("en", key); }

// A flood the window must keep up with, its peak memory (Linux) and how soon after the tool's end
// the outcome shows. Under Wine every write costs more, so the flood there is smaller.
// AddressSanitizer keeps freed memory aside and its shadow besides, and runs several times slower.
#if defined(_WIN32)
constexpr qint64 FLOOD_BYTES = 30'000'000;
constexpr qint64 OUTCOME_AFTER_TOOL_MS = 2000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr qint64 FLOOD_BYTES = 100'000'000;
constexpr qint64 FLOOD_PEAK_KB = 1024 * 1024;
constexpr qint64 OUTCOME_AFTER_TOOL_MS = 6000;
#else
constexpr qint64 FLOOD_BYTES = 300'000'000;
constexpr qint64 FLOOD_PEAK_KB = 200 * 1000;
constexpr qint64 OUTCOME_AFTER_TOOL_MS = 2000;
#endif

qint64 now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The wall-clock time the fake tool wrote after its last byte, in nanoseconds since the epoch.
qint64 read_done_time(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
}

// The last `size` characters of the fake tool's flood of `count` bytes: blocks of 64 KiB of 'x',
// in lines with a line feed as every 80th character of a block.
QString flood_tail(qint64 count, bool lines, qint64 size)
{
    QString tail;
    for (qint64 at = count - size; at < count; ++at)
        tail += lines && at % (64 * 1024) % 80 == 79 ? QChar('\n') : QChar('x');
    return tail;
}

#ifdef __linux__
// The process's peak resident memory from now on: the kernel's high-water mark, set back to what is
// resident now.
bool reset_peak_memory()
{
    QFile refs("/proc/self/clear_refs");
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

qint64 peak_memory_kb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
#endif

QList<QWidget*> locked_controls(ProgrammerApp& app)
{
    return {ui(app).btn_flash, ui(app).btn_browse, ui(app).btn_refresh, ui(app).rb_ru, ui(app).rb_en, ui(app).cmb_port};
}

}  // namespace

class TestBehaviour : public QObject {
    Q_OBJECT

    QTemporaryDir _temp;
    QTemporaryDir _files;

    // An English window over one port, the fake tool, and a good package already chosen; nullptr
    // (having said why) when the package could not be written or chosen.
    std::unique_ptr<WindowFixture> ready_window()
    {
        auto fixture = std::make_unique<WindowFixture>(
            QList<PortRecord>{port("COM5", "USB JTAG/serial debug unit", 0x303A)}, FakeTool::path());
        ui(*fixture->app).rb_en->click();
        const QString package = write_good_package(_files.path());
        fixture->dialogs.files_to_choose = {package};
        ui(*fixture->app).btn_browse->click();
        if (!settle(*fixture->app))
            qWarning("the package's check did not come back");
        if (package.isEmpty() || fixture->app->package() != QDir::toNativeSeparators(package)) {
            qWarning("the package was not chosen: %s", qPrintable(fixture->dialogs.boxes().join(' ')));
            return nullptr;
        }
        fixture->dialogs.calls.clear();
        return fixture;
    }

    static bool finished(const WindowFixture& fixture)
    {
        return !fixture.app->is_running() && !fixture.dialogs.boxes().isEmpty();
    }

private slots:
    void initTestCase() { use_temp_root(_temp.path()); }

    void cleanup() { QCOMPARE(job_leftovers(_temp.path()), QStringList{}); }

    void choose_package_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("version");
        QTest::newRow("from the firmware member") << "fw_v1.3.zip"
                                                  << "station_v2.1.0.ino.bin"
                                                  << "V2.1.0";
        QTest::newRow("from the package name") << "fw_v1.3.zip"
                                               << "app.ino.bin"
                                               << "V1.3";
        QTest::newRow("none") << "firmware.zip"
                              << "app.ino.bin" << QString::fromUtf8("—");
    }

    void choose_package()
    {
        QFETCH(QString, package);
        QFETCH(QString, firmware);
        QFETCH(QString, version);
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        const QString path = QDir(_files.path()).filePath(package);
        QVERIFY(write_zip(path,
                          members_named({"out/a.ino.bootloader.bin", "out/a.ino.partitions.bin", "out/boot_app0.bin",
                                         "out/" + firmware})));
        app._set_status(StatusKind::error);
        fixture.dialogs.files_to_choose = {path};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));

        QCOMPARE(fixture.dialogs.calls.size(), 1);
        const DialogCall& open = fixture.dialogs.calls.first();
        QCOMPARE(open.title, text("ru", "select_zip"));
        QCOMPARE(open.text, text("ru", "zip_filter") + " (*.zip);;" + text("ru", "all_files") + " (*.*)");
        QCOMPARE(app.package(), QDir::toNativeSeparators(path));
        QCOMPARE(ui(app).ent_zip->text(), QDir::toNativeSeparators(path));
        QCOMPARE(ui(app).lbl_version_value->text(), version);
        QCOMPARE(ui(app).badge->text(), text("ru", "ready_badge"));
    }

    void trailing_blank_data()
    {
        QTest::addColumn<bool>("other_at_trimmed");  // another package at the name without the blank
        QTest::newRow("only the package with the blank") << false;
        QTest::newRow("another package at the trimmed name") << true;
    }

    // "station_V2.0.0.zip " is a file of its own (a blank is legal in a name on Linux): it is checked,
    // shown and flashed, never the file without the blank.
    void trailing_blank()
    {
        QFETCH(bool, other_at_trimmed);
#ifdef _WIN32
        QSKIP("Windows drops a trailing blank from every file name");
#endif
        QTemporaryDir folder;
        const QString chosen = write_good_package(folder.path(), "station_V2.0.0.zip ");
        QVERIFY(!chosen.isEmpty());
        if (other_at_trimmed)
            QVERIFY(write_zip(
                QDir(folder.path()).filePath("station_V2.0.0.zip"),
                members_named({"o.ino.bootloader.bin", "o.ino.partitions.bin", "boot_app0.bin", "other.ino.bin"})));
        auto fixture = std::make_unique<WindowFixture>(
            QList<PortRecord>{port("COM5", "USB JTAG/serial debug unit", 0x303A)}, FakeTool::path());
        ProgrammerApp& app = *fixture->app;
        ui(app).rb_en->click();
        fixture->dialogs.files_to_choose = {chosen};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));
        QCOMPARE(app.package(), chosen);
        QCOMPARE(ui(app).ent_zip->text(), chosen);

        FakeTool tool;
        const QString images = tool.keep_images();
        ui(app).btn_flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture), 10000);
        COMPARE_BOXES(*fixture, QStringList{"information|" + en("success_title") + "|" + en("success_msg")});
        QFile firmware(QDir(images).filePath("0x10000"));
        QVERIFY2(firmware.open(QIODevice::ReadOnly), qPrintable(QDir(images).entryList().join(' ')));
        QCOMPARE(firmware.readAll(), good_image_data("station.ino.bin"));
    }

    void chosen_within_a_frame_data()
    {
        QTest::addColumn<int>("megabytes");  // of the firmware image, and of a manual beside it
        QTest::addColumn<int>("others");  // further members, each a few bytes
        QTest::newRow("a 60 MB package") << 30 << 0;
        QTest::newRow("a package of 20 000 members") << 0 << 20000;
    }

    // The window reads what the check needs, the archive's directory, and never the images' bytes.
    void chosen_within_a_frame()
    {
        QFETCH(int, megabytes);
        QFETCH(int, others);
#ifdef _WIN32
        // Under Wine each of the reading thread's thousands of file calls is a request to wineserver,
        // which the window's thread waits for too; on Windows itself nothing is shared.
        if (others > 0 && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("under Wine the reading thread's file calls hold the window's thread up");
#endif
        QList<ZipMember> members = members_named({"a.ino.bootloader.bin", "a.ino.partitions.bin", "boot_app0.bin"});
        QByteArray image(megabytes * 1024 * 1024, 'f');
        for (qsizetype i = 0; i < image.size(); i += 4096)
            image[i] = char(i / 4096);  // stored: the archive is as large as the image
        members.append({"station_v5.0.1.ino.bin", image});
        // Beside the images: a manual as large as the firmware (the images must fit the board's flash).
        members.append({"docs/manual.pdf", image});
        for (int i = 0; i < others; ++i)
            members.append({"docs/note" + QByteArray::number(i) + ".txt", "x"});
        const QString path = QDir(_files.path()).filePath("large.zip");
        QVERIFY(write_zip(path, members));
        image.clear();

        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        // The window's thread, from the choice until it has landed: never away longer than a frame.
        // The best of three tries, so that a busy machine's scheduling is not taken for the window's
        // work, which would hold it every time.
        qint64 best = std::numeric_limits<qint64>::max();
        for (int attempt = 0; attempt < 3 && best >= 16; ++attempt) {
            QElapsedTimer clock;
            qint64 last = 0;
            qint64 longest = 0;
            QEventLoop loop;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                longest = std::max(longest, clock.elapsed() - last);
                last = clock.elapsed();
                if (!app.is_checking_package())
                    loop.quit();
            });
            tick.start(1);
            clock.start();
            app.choose_zip(path);
            longest = clock.elapsed();
            QVERIFY(app.is_checking_package());
            QCOMPARE(app.cursor().shape(), Qt::BusyCursor);  // it shows that it is reading
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            QVERIFY(!app.is_checking_package());
            QCOMPARE(app.package(), QDir::toNativeSeparators(path));
            QCOMPARE(app.version(), QString("V5.0.1"));
            QCOMPARE(app.cursor().shape(), Qt::ArrowCursor);
            best = std::min(best, longest);
        }
        QVERIFY2(best < 16, qPrintable(QString::number(best) + " ms"));
    }

    void choice_while_reading_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("chosen");  // at the end: "second", "first" or "none"
        QTest::addColumn<bool>("flashed");
        QTest::newRow("another choice: the latest lands") << "choose"
                                                          << "second" << false;
        QTest::newRow("Flash pressed: it flashes the new choice") << "flash"
                                                                  << "first" << true;
        QTest::newRow("Flash pressed for a bad package: nothing flashed") << "flash bad"
                                                                          << "none" << false;
    }

    // What the user does while the chosen package is read acts on that choice, never on the one before.
    void choice_while_reading()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, chosen);
        QFETCH(bool, flashed);
        WindowFixture fixture({port("COM5", "", 0x303A)}, FakeTool::path());
        ProgrammerApp& app = *fixture.app;
        ui(app).rb_en->click();
        FakeTool tool;
        const QString before = write_good_package(_files.path(), "before_v1.0.zip");
        const QString first = meanwhile == "flash bad" ? QDir(_files.path()).filePath("bad.zip")
                                                       : write_good_package(_files.path(), "first_v2.0.zip");
        if (meanwhile == "flash bad")
            QVERIFY(write_zip(first, members_named({"a.ino.bin"})));
        const QString second = write_good_package(_files.path(), "second_v3.0.zip");
        app.choose_zip(before);
        QVERIFY(settle(app));
        QCOMPARE(app.package(), QDir::toNativeSeparators(before));

        app.choose_zip(first);
        if (meanwhile == "choose")
            app.choose_zip(second);
        else
            ui(app).btn_flash->click();
        QVERIFY(settle(app));
        const QString expected = chosen == "second" ? second : chosen == "first" ? first : before;
        QCOMPARE(app.package(), QDir::toNativeSeparators(expected));
        QTRY_VERIFY_WITH_TIMEOUT(!app.is_running(), 10000);
        QCOMPARE(tool.runs().size(), flashed ? 2 : 0);
        if (flashed)
            QCOMPARE(fixture.dialogs.boxes().value(0).section('|', 1, 1), en("success_title"));
        if (meanwhile == "flash bad")
            QCOMPARE(fixture.dialogs.boxes().value(0).section('|', 1, 1), en("bad_zip_title"));
    }

    void package_never_read_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
#ifndef _WIN32
        QTest::newRow("a FIFO no one writes") << "fifo" << en("zip_fault_not_regular");
#endif
        QTest::newRow("past the limit") << "large" << fill(en("zip_fault_too_large"), "limit", "256");
    }

    // A package that is never read (a FIFO would hold the read for good): refused at once, and the
    // next choice and the window's close never wait on it.
    void package_never_read()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        const QString path = QDir(_files.path()).filePath(kind + ".zip");
        QFile::remove(path);
        if (kind == "fifo") {
#ifndef _WIN32
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize((qint64(256) << 20) + 1));
        }
        QElapsedTimer clock;
        clock.start();
        app.choose_zip(path);
        QVERIFY(settle(app));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fixture->dialogs.boxes(),
                 QStringList{"error|" + en("bad_zip_title") + "|" + fill(en("invalid_zip"), "error", fault)});
        const QString next = write_good_package(_files.path(), "next_v4.0.zip");
        app.choose_zip(next);
        QVERIFY(settle(app));
        QCOMPARE(app.package(), QDir::toNativeSeparators(next));
        clock.restart();
        QVERIFY(app.close());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QFile::remove(path);
    }

    void rejected_package_data()
    {
        QTest::addColumn<QStringList>("members");  // empty: not a ZIP at all, or ...
        QTest::addColumn<quint32>("declared");  // ... when not 0, a good package declaring this size of its app
        QTest::addColumn<QString>("box");
        QTest::newRow("duplicate reported before missing")
            << QStringList{"a.ino.bin", "b.ino.bin", "boot_app0.bin"} << 0u
            << "error|" + en("bad_zip_title") + "|" +
                fill(en("duplicate_zip"), "items", "firmware: a.ino.bin, b.ino.bin");
        QTest::newRow("missing images in role order") << QStringList{"x.ino.partitions.bin", "readme.txt"} << 0u
                                                      << "error|" + en("bad_zip_title") + "|" +
                fill(en("bad_zip"), "missing", "*.ino.bootloader.bin\nboot_app0.bin\n*.ino.bin");
        QTest::newRow("not a ZIP") << QStringList{} << 0u
                                   << "error|" + en("bad_zip_title") + "|" +
                fill(en("invalid_zip"), "error", en("zip_fault_not_zip"));
        QTest::newRow("application image past the flash") << QStringList{} << (2048u << 20)
                                                          << "error|" + en("bad_zip_title") + "|" +
                fill(fill(en("image_past_flash"), "limit", "32"), "items", "station.ino.bin: 2048.0 MB from 0x10000");
    }

    void rejected_package()
    {
        QFETCH(QStringList, members);
        QFETCH(quint32, declared);
        QFETCH(QString, box);
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        const QString chosen = app.package();
        const QString version = app.version();

        const QString bad = QDir(_files.path()).filePath("bad.zip");
        if (declared) {
            QCOMPARE(write_package_declaring(_files.path(), "bad.zip", "station.ino.bin", declared), bad);
        } else if (members.isEmpty()) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("this is no archive");
        } else {
            QVERIFY(write_zip(bad, members_named(members)));
        }
        app._set_status(StatusKind::success);
        fixture->dialogs.files_to_choose = {bad};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));

        QCOMPARE(fixture->dialogs.boxes(), QStringList{box});
        QCOMPARE(app.package(), chosen);
        QCOMPARE(app.version(), version);
        QCOMPARE(ui(app).badge->text(), en("success_badge"));

        // Cancelling the dialog changes nothing either.
        fixture->dialogs.calls.clear();
        ui(app).btn_browse->click();
        QVERIFY(settle(app));
        QCOMPARE(fixture->dialogs.boxes(), QStringList{});
        QCOMPARE(app.package(), chosen);

        // And the package chosen before can still be flashed.
        FakeTool tool;
        ui(app).btn_flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture), 10000);
        COMPARE_BOXES(*fixture, QStringList{"information|" + en("success_title") + "|" + en("success_msg")});
    }

    void checks_before_flash()
    {
        // Nothing chosen, no port, no tool: only the package warning.
        WindowFixture fixture({}, "/nonexistent/esptool.exe");
        ProgrammerApp& app = *fixture.app;
        ui(app).btn_flash->click();
        QCOMPARE(fixture.dialogs.boxes(),
                 QStringList{"warning|" + text("ru", "zip_missing_title") + "|" + text("ru", "zip_missing")});

        // A chosen package deleted before the press counts as none.
        const QString zip = write_good_package(_files.path(), "gone.zip");
        fixture.dialogs.files_to_choose = {zip};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));
        QVERIFY(QFile::remove(zip));
        fixture.dialogs.calls.clear();
        ui(app).btn_flash->click();
        QCOMPARE(fixture.dialogs.boxes().value(0).section('|', 1, 1), text("ru", "zip_missing_title"));

        // A package, still no port.
        QVERIFY(!write_good_package(_files.path(), "gone.zip").isEmpty());
        fixture.dialogs.calls.clear();
        ui(app).btn_flash->click();
        QCOMPARE(fixture.dialogs.boxes(),
                 QStringList{"warning|" + text("ru", "port_missing_title") + "|" + text("ru", "port_missing")});

        // A port, no tool: the box names the expected path.
        fixture.ports.set(QList<PortRecord>{port("COM5")});
        ui(app).btn_refresh->click();
        QVERIFY(settle(app));
        fixture.dialogs.calls.clear();
        ui(app).btn_flash->click();
        QCOMPARE(fixture.dialogs.boxes(),
                 QStringList{
                     "error|" + text("ru", ESPTOOL_MISSING_TITLE) + "|" +
                     fill(text("ru", ESPTOOL_MISSING), "path", QDir::toNativeSeparators("/nonexistent/esptool.exe"))});
        QVERIFY(!app.is_running());
    }

    void successful_flash()
    {
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        FakeTool tool;
        QVERIFY(tool.print("CHECK", halvorn::test::fixture("esptool5/chip-id.out")));
        QVERIFY(tool.print("WRITE", halvorn::test::fixture("esptool5/write-flash.out")));
        tool.set("CHECK", "SLEEP_MS", "400");
        app.log("old log\n");

        ui(app).btn_flash->click();
        QVERIFY(app.is_running());
        QCOMPARE(app.device_dot_color(), QString("#f59e0b"));
        QCOMPARE(ui(app).lbl_device_value->text(), en("status_checking"));
        QCOMPARE(ui(app).lbl_status->text(), en("status_checking"));
        QCOMPARE(ui(app).badge->text(), en("working_badge"));
        QCOMPARE(ui(app).details_text->toPlainText(), QString());
        for (QWidget* control : locked_controls(app))
            QVERIFY2(!control->isEnabled(), control->metaObject()->className());
        QVERIFY(ui(app).btn_details->isEnabled());
        ui(app).btn_flash->click();  // a second press while running does nothing

        QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture), 10000);
        COMPARE_BOXES(*fixture, QStringList{"information|" + en("success_title") + "|" + en("success_msg")});
        QCOMPARE(ui(app).progress->value(), 100);
        QCOMPARE(app.device_dot_color(), QString("#16a34a"));
        QCOMPARE(ui(app).badge->text(), en("success_badge"));
        QCOMPARE(ui(app).lbl_status->text(), en("status_success"));
        QCOMPARE(ui(app).lbl_device_value->text(), "ESP32-S3 detected on COM5");
        for (QWidget* control : locked_controls(app))
            QVERIFY(control->isEnabled());

        const QList<QStringList> runs = tool.runs();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].join(' '),
                 QString("--chip esp32s3 --port COM5 --baud 921600 --before default-reset --after no-reset chip-id"));
        QCOMPARE(
            runs[1].mid(0, 18).join(' '),
            QString("--chip esp32s3 --port COM5 --baud 921600 --before default-reset --after hard-reset write-flash -z "
                    "--flash-mode keep --flash-freq keep --flash-size keep"));
        const QString log = ui(app).details_text->toPlainText();
        QVERIFY(log.startsWith(FakeTool::echo(runs[0])));
        QVERIFY(log.contains("Staying in bootloader.\n\nESP32-S3 detected on COM5\n"));
        QVERIFY(log.contains("Hash of data verified."));
        QVERIFY(!log.contains("old log"));
    }

    void chip_check_fails()
    {
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        FakeTool tool;
        // A fatal error the program does not know: the box says what it says without a cause.
        QVERIFY(tool.print("CHECK",
                           "esptool v5.3.1\nConnecting...\n\nA fatal error occurred: Packet content "
                           "transfer stopped (received 8 bytes)\n"));
        tool.set("CHECK", "EXIT", "2");
        app.job_queue().put_progress(60);  // as a flash before this one left the bar
        app._drain_queue();

        ui(app).btn_flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture), 10000);
        COMPARE_BOXES(
            *fixture,
            QStringList{"error|" + en("device_not_found_title") + "|" + fill(en("device_not_found"), "port", "COM5")});
        QCOMPARE(ui(app).progress->value(), 0);
        QCOMPARE(app.device_dot_color(), QString("#dc2626"));
        QCOMPARE(ui(app).lbl_device_value->text(), en("waiting_device"));
        QCOMPARE(ui(app).badge->text(), en("error_badge"));
        QCOMPARE(ui(app).lbl_status->text(), en("status_error"));
        QVERIFY(ui(app).btn_flash->isEnabled());
        QCOMPARE(tool.runs().size(), 1);
    }

    void write_fails()
    {
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        FakeTool tool;
        QVERIFY(
            tool.print("WRITE", "Writing at 0x00010000 [=====>    ]  50.0% 1/2 bytes... \r\nA fatal error occurred\n"));
        tool.set("WRITE", "EXIT", "2");

        ui(app).btn_flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture), 10000);
        COMPARE_BOXES(*fixture, QStringList{"error|" + en("error_title") + "|esptool exit code: 2"});
        QCOMPARE(ui(app).progress->value(), 51);
        QCOMPARE(app.device_dot_color(), QString("#dc2626"));
        QCOMPARE(ui(app).badge->text(), en("error_badge"));
        QVERIFY(ui(app).btn_flash->isEnabled());
    }

    void device_line_after_error_data()
    {
        QTest::addColumn<QByteArray>("phase");  // where the tool crashes
        QTest::addColumn<QString>("device_line");
        QTest::newRow("chip check crashes") << QByteArray("CHECK") << en("waiting_device");
        QTest::newRow("write crashes") << QByteArray("WRITE") << fill(en("detected"), "port", "COM5");
    }

    void device_line_after_error()
    {
        QFETCH(QByteArray, phase);
        QFETCH(QString, device_line);
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        FakeTool tool;
        tool.set(phase, "CRASH");

        ui(app).btn_flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture), 10000);
        const bool flash_error = fixture->dialogs.boxes().first().startsWith("error|" + en("error_title") + "|");
        print_log_unless(*fixture, flash_error);
        QVERIFY(flash_error);
        QCOMPARE(ui(app).lbl_device_value->text(), device_line);
        QCOMPARE(app.device_dot_color(), QString("#dc2626"));
        QCOMPARE(ui(app).badge->text(), en("error_badge"));
    }

    void failure_causes_data()
    {
        QTest::addColumn<QByteArray>("phase");  // the run that fails
        QTest::addColumn<QString>("output");  // the fixture it prints
        QTest::addColumn<QString>("title");  // keys
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("named");  // the chip or version the message names
        QTest::newRow("esptool 4") << QByteArray("CHECK") << "esptool4/chip-id-v5-command-line.out"
                                   << "cause_tool_too_old_title"
                                   << "cause_tool_too_old_unknown"
                                   << "";
        QTest::newRow("port busy") << QByteArray("CHECK") << "esptool5/chip-id-port-busy.out"
                                   << "device_not_found_title"
                                   << "cause_port_busy"
                                   << "";
        QTest::newRow("permission") << QByteArray("CHECK") << "esptool5/chip-id-permission.out"
                                    << "device_not_found_title"
                                    << "cause_port_denied"
                                    << "";
        QTest::newRow("no port") << QByteArray("CHECK") << "esptool5/chip-id-no-port.out"
                                 << "device_not_found_title"
                                 << "cause_port_missing"
                                 << "";
        QTest::newRow("wrong chip") << QByteArray("CHECK") << "esptool5/chip-id-wrong-chip.out"
                                    << "device_not_found_title"
                                    << "cause_wrong_chip"
                                    << "ESP32";
        QTest::newRow("no board") << QByteArray("CHECK") << "esptool5/chip-id-no-board.out"
                                  << "device_not_found_title"
                                  << "device_not_found"
                                  << "";
        QTest::newRow("connection lost") << QByteArray("WRITE") << "esptool5/write-flash-connection-lost.out"
                                         << "error_title"
                                         << "cause_connection_lost"
                                         << "";
    }

    // Each of esptool's failures in its own words ends in its own box, in the window's language;
    // the device line, dot, badge and bar are those of the phase that failed.
    void failure_causes()
    {
        QFETCH(QByteArray, phase);
        QFETCH(QString, output);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, named);
        for (const QString& lang : {LANG_RU, LANG_EN}) {
            auto fixture = ready_window();
            QVERIFY(fixture);
            ProgrammerApp& app = *fixture->app;
            if (lang == LANG_RU)
                ui(app).rb_ru->click();
            FakeTool tool;
            QVERIFY(tool.print(phase, halvorn::test::fixture(output)));
            tool.set(phase, "EXIT", phase == "CHECK" ? "2" : "1");

            ui(app).btn_flash->click();
            QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture), 10000);
            QString expected = fill(text(lang, message), "port", "COM5");
            expected = fill(fill(expected, "chip", named), "version", named);
            QCOMPARE(fixture->dialogs.boxes(), QStringList{"error|" + text(lang, title) + "|" + expected});
            QCOMPARE(app.device_dot_color(), QString("#dc2626"));
            QCOMPARE(ui(app).badge->text(), text(lang, "error_badge"));
            QCOMPARE(ui(app).lbl_status->text(), text(lang, "status_error"));
            if (phase == "CHECK") {
                QCOMPARE(ui(app).progress->value(), 0);
                QCOMPARE(ui(app).lbl_device_value->text(), text(lang, "waiting_device"));
            } else {
                QCOMPARE(ui(app).progress->value(), 16);  // where the write's last percentage left it
                QCOMPARE(ui(app).lbl_device_value->text(), fill(text(lang, "detected"), "port", "COM5"));
            }
            // esptool's own words stay in the log.
            const QString log = ui(app).details_text->toPlainText();
            QVERIFY(log.contains(QString::fromUtf8(halvorn::test::fixture(output)).trimmed().split('\n').last()));
            QVERIFY(ui(app).btn_flash->isEnabled());
        }
    }

    void thread_cannot_start()
    {
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        FakeTool tool;
        const std::system_error refusal(std::make_error_code(std::errc::resource_unavailable_try_again));
        app.set_thread_starter([&](std::function<void()>) -> std::thread { throw refusal; });

        ui(app).btn_flash->click();
        QCOMPARE(fixture->dialogs.boxes(),
                 QStringList{"error|" + en("error_title") +
                             "|Could not start the flash job: " + QString::fromLocal8Bit(refusal.what())});
        QVERIFY(!app.is_running());
        for (QWidget* control : locked_controls(app))
            QVERIFY2(control->isEnabled(), qPrintable(control->metaObject()->className()));
        QCOMPARE(ui(app).badge->text(), en("error_badge"));
        QCOMPARE(ui(app).lbl_status->text(), en("status_error"));
        QCOMPARE(app.device_dot_color(), QString("#dc2626"));
        QCOMPARE(ui(app).lbl_device_value->text(), en("waiting_device"));
        QVERIFY(!app.job_thread_joinable());
        QCOMPARE(tool.runs().size(), 0);
    }

    void destroyed_mid_flash()
    {
        auto fixture = ready_window();
        QVERIFY(fixture);
        FakeTool tool;
        tool.set("WRITE", "SLEEP_MS", "60000");
        ui(*fixture->app).btn_flash->click();
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), 2, 10000);
        QCOMPARE(job_leftovers(_temp.path()).size(), 1);

        QElapsedTimer waited;
        waited.start();
        fixture->app.reset();
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        // cleanup() finds no temporary directory left.
    }

    void close_guard()
    {
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        FakeTool tool;
        tool.set("CHECK", "SLEEP_MS", "500");
        ui(app).btn_flash->click();

        QVERIFY(!app.close());
        QVERIFY(app.isVisible());
        QCOMPARE(fixture->dialogs.boxes(),
                 QStringList{"warning|" + en("close_running_title") + "|" + en("close_running")});

        QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture) && fixture->dialogs.boxes().size() == 2, 10000);
        QVERIFY(app.close());
        QVERIFY(!app.isVisible());
    }

    // A flash that ends while the close refusal is open: the refusal goes, then the outcome comes;
    // one box at a time, and a second request to close meanwhile is the same refusal.
    void refusal_goes_with_the_flash()
    {
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        FakeTool tool;
        tool.set("CHECK", "SLEEP_MS", "300");
        ui(app).btn_flash->click();
        bool asked_again = true;
        bool refusal_seen = false;
        fixture->dialogs.while_open = [&] {
            if (std::exchange(refusal_seen, true))
                return;  // the outcome's box
            // A second request (the taskbar, the system) while the refusal is open.
            QCloseEvent again;
            app.on_close(&again);
            asked_again = again.isAccepted() || fixture->dialogs.boxes().size() != 1;
            // As in the box's own event loop: the pump runs and the job ends.
            QTRY_VERIFY_WITH_TIMEOUT(!app.is_running(), 10000);
        };
        QVERIFY(!app.close());
        QVERIFY(!asked_again);
        COMPARE_BOXES(*fixture,
                      (QStringList{"warning|" + en("close_running_title") + "|" + en("close_running"),
                                   "information|" + en("success_title") + "|" + en("success_msg")}));
        QCOMPARE(fixture->dialogs.most_shown, 1);
        QCOMPARE(fixture->dialogs.shown, 0);
        QVERIFY(app.close());
    }

    void no_port_lister()
    {
        WindowFixture fixture;
        fixture.ports.set(std::nullopt);
        QElapsedTimer clock;
        clock.start();
        fixture.make("/nonexistent/esptool.exe");
        ProgrammerApp& app = *fixture.app;
        QCOMPARE(ui(app).cmb_port->count(), 0);
        QCOMPARE(fixture.dialogs.boxes(), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(fixture.dialogs.boxes().size(), 1, 2000);
        QVERIFY(clock.elapsed() >= 150);
        QCOMPARE(fixture.dialogs.boxes().first(), "warning|Halvorn Programmer|" + text("ru", "port_lister_missing"));

        const QString package = write_good_package(_files.path());
        QVERIFY(!package.isEmpty());
        fixture.dialogs.files_to_choose = {package};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));
        fixture.dialogs.calls.clear();
        ui(app).btn_flash->click();
        QCOMPARE(fixture.dialogs.boxes(),
                 QStringList{"warning|" + text("ru", "port_missing_title") + "|" + text("ru", "port_missing")});
    }

    void tool_floods_data()
    {
        QTest::addColumn<bool>("lines");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("lines of 80") << true << FLOOD_BYTES;
        // Fewer lines to lay out: the same pace with fewer appends, so a third of it tells as much.
        QTest::newRow("no line ends") << false << FLOOD_BYTES / 3;
    }

    void tool_floods()
    {
        QFETCH(bool, lines);
        QFETCH(qint64, bytes);
        auto fixture = ready_window();
        QVERIFY(fixture);
        ProgrammerApp& app = *fixture->app;
        FakeTool tool;
        tool.set("WRITE", "FLOOD", QByteArray::number(bytes));
        if (lines)
            tool.set("WRITE", "FLOOD_LINES");
        QTemporaryDir dir;
        const QString done_file = dir.filePath("done");
        qputenv("FAKE_DONE_FILE", QFile::encodeName(done_file));
        qint64 outcome_at = 0;
        fixture->dialogs.while_open = [&outcome_at] { outcome_at = now_ns(); };
#ifdef __linux__
        QVERIFY(reset_peak_memory());
#endif
        ui(app).btn_flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(*fixture), 300000);
        qunsetenv("FAKE_DONE_FILE");
#ifdef __linux__
        const qint64 peak = peak_memory_kb();
        qInfo("peak memory %lld kB", static_cast<long long>(peak));
        QVERIFY2(peak > 0 && peak < FLOOD_PEAK_KB, qPrintable(QString::number(peak)));
#endif
        COMPARE_BOXES(*fixture, QStringList{"information|" + en("success_title") + "|" + en("success_msg")});
        const qint64 tool_done = read_done_time(done_file);
        QVERIFY(tool_done > 0);
        const qint64 after_ms = (outcome_at - tool_done) / 1'000'000;
        qInfo("outcome %lld ms after the tool's last byte", static_cast<long long>(after_ms));
        QVERIFY2(after_ms < OUTCOME_AFTER_TOOL_MS, qPrintable(QString::number(after_ms)));

        // The log ends as the tool's output did, and its first line says how much went before.
        const auto& log = *static_cast<LogView*>(ui(app).details_text);
        QString shown = log.toPlainText();
        QVERIFY(log.left_out() > bytes - LogView::KEEP - LogView::TRIM_STEP);
        const QString notice =
            fill(fill(en("log_left_out"), "size", "~"), "kept", QString::number(LogView::KEEP / (1024 * 1024)));
        QVERIFY2(matches(shown.section('\n', 0, 0), notice), qPrintable(shown.left(200)));
        QVERIFY(shown.size() < LogView::KEEP + LogView::TRIM_STEP + 4096);
        QString tail = flood_tail(bytes, lines, 10000);
        if (!lines) {
            shown.remove('\n');  // the panel's own breaks
            tail.remove('\n');
        }
        QCOMPARE(shown.right(tail.size()), tail);
    }

    void pump_under_flood()
    {
        WindowFixture window({port("COM5")});
        ProgrammerApp& app = *window.app;
        // Put before the job counts as on: a running job's puts are held at the window's pace.
        const QString chunk = QString(159, 'x') + '\n';
        for (int i = 0; i < 200000; ++i)
            app.job_queue().put(UiMessageKind::log, chunk);
        app.job_queue().put(UiMessageKind::error, "esptool exit code: 1");
        app.set_running(true);

        QElapsedTimer clock;
        clock.start();
        app._drain_queue();
        const qint64 first_run = clock.elapsed();
        QVERIFY2(first_run < 1000, qPrintable(QString::number(first_run)));
        QVERIFY(!app.job_queue().empty());
        QVERIFY(window.dialogs.boxes().isEmpty());

        // The rest follows in later runs without waiting the pump's usual 80 ms between them.
        QTRY_VERIFY_WITH_TIMEOUT(!app.is_running(), 30000);
        // Every chunk was handled: the log holds the last of them, and says how much went before.
        const auto& log = *static_cast<LogView*>(ui(app).details_text);
        const QString shown = log.toPlainText();
        const QString body = shown.mid(shown.indexOf('\n') + 1);
        QCOMPARE(log.left_out() + body.size(), 200000 * 160);
        QVERIFY(body.size() <= LogView::KEEP + LogView::TRIM_STEP);
        QVERIFY(body.endsWith(chunk));
        COMPARE_BOXES(window, QStringList{"error|" + text("ru", "error_title") + "|esptool exit code: 1"});
    }
};

QTEST_MAIN(TestBehaviour)
#include "test_behaviour.moc"
