// SPDX-License-Identifier: MIT
// The flash job end to end against the fake esptool: message sequences, the tool's arguments,
// the images it is given, and the temporary directory gone on every path.
//
// | case                   | what it guards                                                      |
// |------------------------|---------------------------------------------------------------------|
// | success                | full sequence, echo, both argument lists, image contents, language  |
// | chip_check_fails       | echo, output, device_error, nothing more, no temporary directory     |
// | write_fails            | "esptool exit code: 2" after the last percentage                    |
// | failure_causes         | each real failure's cause on the final message, read cut or whole    |
// | tool_facts             | MAC, chip, revision, esptool's version on "detected" and the final   |
// | failures               | tool missing, crash, package gone/changed/corrupt: one "error"       |
// | unsafe_member_names    | images land inside the temporary directory under safe names         |
// | cyrillic_paths         | package and temporary folder with Cyrillic letters and blanks       |
// | long_package_path      | past 260 characters of path, small and large: flashed, and hashed   |
// | no_console_window      | on Windows the tool runs without a console window of its own         |
// | output_decoding        | UTF-8 split across reads, bad bytes as U+FFFD, standard error merged |
// | tool_environment       | plain UTF-8 output asked for; the rest of the environment passed on   |
// | tool_inherits_nothing_else | the tool holds its standard three only, input from the null device |
// | stopped                | a stop ends the running tool at once: one "stopped", directory gone  |
// | package_read           | the version and SHA-256 of the bytes the images came from, a build |
// |                        | dropped over it or written over in place after the images were read |
// | held_back              | a queue with a limit holds a flooding tool back; a stop lets it go   |
// | stopped_while_unpacking| a stop while the images are unpacked: no write, directory gone      |
// | extraction_stops       | the unpacking asks for a stop between blocks, leaves no partial file |
#include "core/flash_job.h"
#include "core/tool_location.h"
#include "core/zip_archive.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"
#include "texts/catalogue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace halvorn;
using namespace halvorn::test;

Q_DECLARE_METATYPE(halvorn::FailureCause)

namespace {

QStringList expected_check_args(const QString& port)
{
    return {"--chip",   "esp32s3",       "--port",  port,       "--baud", "921600",
            "--before", "default-reset", "--after", "no-reset", "chip-id"};
}

QString joined_log(const QList<UiMessage>& messages)
{
    QString log;
    for (const UiMessage& message : messages)
        if (message.kind == UiMessageKind::log)
            log += message.text;
    return log;
}

QStringList without_logs(const QList<UiMessage>& messages)
{
    QStringList result;
    for (const UiMessage& message : messages)
        if (message.kind != UiMessageKind::log)
            result.append(describe(message));
    return result;
}

QString echo(const QStringList& args) { return FakeTool::echo(args); }

// A complete package holding `firmware` as its application, and `other_bytes` of a member of no
// role beside the images (none when 0), stored as they are.
QList<ZipMember> package_members(const QByteArray& firmware, int other_bytes = 0)
{
    QList<ZipMember> members;
    for (const char* name : {"station.ino.bootloader.bin", "station.ino.partitions.bin", "boot_app0.bin"})
        members.append({QByteArray(name), good_image_data(QLatin1String(name)), false, false});
    members.append({"station.ino.bin", firmware, false, false});
    if (other_bytes > 0)
        members.append({"symbols.elf", QByteArray(other_bytes, 'e'), false, false});
    return members;
}

}  // namespace

class TestFlashJob : public QObject {
    Q_OBJECT

    QTemporaryDir _temp;  // stands in for the system's temporary location
    QTemporaryDir _packages;  // the test's packages

    // Everything the job put, run on this thread to its end; check it with ends_once().
    QList<UiMessage> run_job(const QString& zip, const QString& lang = "en", const QString& tool = FakeTool::path())
    {
        UiQueue queue;
        _flash_worker(FlashRequest{"COM5", zip, lang, tool}, queue);
        return take_all(queue);
    }

    // Stops a running job, which ends soon after.
    static void stop_job(std::atomic<bool>& stop, std::thread& job)
    {
        QElapsedTimer waited;
        waited.start();
        stop = true;
        job.join();
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    }

    // Exactly one final message, the last; says what is wrong otherwise.
    static bool ends_once(const QList<UiMessage>& messages)
    {
        int finals = 0;
        for (const UiMessage& message : messages)
            finals += message.is_final() ? 1 : 0;
        if (finals == 1 && messages.last().is_final())
            return true;
        qWarning("%d final messages, the last is %s", finals,
                 qPrintable(describe(messages.value(messages.size() - 1))));
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_temp.isValid());
        use_temp_root(_temp.path());
        QVERIFY(QFile::exists(FakeTool::path()));
    }

    void cleanup() { QCOMPARE(job_leftovers(_temp.path()), QStringList{}); }

    void success_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("ru") << "ru";
    }

    void success()
    {
        QFETCH(QString, lang);
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture("esptool5/chip-id.out")));
        QVERIFY(tool.print("WRITE", fixture("esptool5/write-flash.out")));
        const QString images = tool.keep_images();
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());

        const QList<UiMessage> messages = run_job(zip, lang);
        QVERIFY(ends_once(messages));

        const QList<QStringList> runs = tool.runs();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0], expected_check_args("COM5"));
        const QStringList& write = runs[1];
        QCOMPARE(write.mid(0, 20),
                 (QStringList{"--chip",      "esp32s3",      "--port",        "COM5",    "--baud",
                              "921600",      "--before",     "default-reset", "--after", "hard-reset",
                              "write-flash", "-z",           "--flash-mode",  "keep",    "--flash-freq",
                              "keep",        "--flash-size", "keep",          "0x0",     write[19]}));
        QCOMPARE(write.size(), 26);
        const QStringList offsets{"0x0", "0x8000", "0xe000", "0x10000"};
        const QStringList names{"station.ino.bootloader.bin", "station.ino.partitions.bin", "boot_app0.bin",
                                "station.ino.bin"};
        const QString workdir = QFileInfo(write[19]).absolutePath();
        QVERIFY2(QFileInfo(workdir).fileName().startsWith("halvorn_flash_"), qPrintable(workdir));
        QCOMPARE(QFileInfo(workdir).absolutePath(), QFileInfo(_temp.path()).canonicalFilePath());
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(write[18 + 2 * i], offsets[i]);
            // The tool is given each image's full path in the system's own form: backslashes on Windows.
            QCOMPARE(write[19 + 2 * i], QDir::toNativeSeparators(QDir(workdir).filePath(names[i])));
            QFile image(QDir(images).filePath(offsets[i]));
            QVERIFY(image.open(QIODevice::ReadOnly));
            QCOMPARE(image.readAll(), good_image_data(names[i]));
        }

        const QString extracting = text(lang, "status_extracting");
        const QString flashing = text(lang, "status_flashing");
        QStringList expected{"detected:COM5", "progress:3", "status:" + extracting, "progress:5", "status:" + flashing};
        for (const char* p : {"0",  "100", "0",    "100",  "0",    "100",  "0",    "7",    "14",   "21",   "28",
                              "35", "42",  "49.1", "56.1", "63.1", "70.1", "77.1", "84.1", "91.1", "98.1", "100"})
            expected.append("progress:" + QString::number(5.0 + QByteArray(p).toDouble() * 0.92));
        expected.append("success:");
        QCOMPARE(without_logs(messages), expected);

        // The log is both echoes and the tool's output, carriage returns shown as line feeds.
        QByteArray check_out = fixture("esptool5/chip-id.out"), write_out = fixture("esptool5/write-flash.out");
        const QString log = echo(runs[0]) + QString::fromUtf8(check_out.replace('\r', '\n')) + echo(write) +
            QString::fromUtf8(write_out.replace('\r', '\n'));
        QCOMPARE(joined_log(messages), log);
        // The echo comes first, and "detected" right after the check's output.
        QCOMPARE(messages.first().text, echo(runs[0]));
    }

    void chip_check_fails()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture("esptool5/chip-id-no-board.out")));
        tool.set("CHECK", "EXIT", "2");
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        const QList<UiMessage> messages = run_job(zip);
        QVERIFY(ends_once(messages));

        QCOMPARE(tool.runs().size(), 1);
        QCOMPARE(without_logs(messages), QStringList{"device_error:COM5"});
        QCOMPARE(messages.first().text, echo(expected_check_args("COM5")));
        QVERIFY(joined_log(messages).endsWith("troubleshooting.html\n"));
    }

    void write_fails()
    {
        FakeTool tool;
        QVERIFY(tool.print("WRITE", "Writing at 0x0 [=>  ]  37.5% 1/2 bytes... \r"));
        tool.set("WRITE", "EXIT", "2");
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        const QList<UiMessage> all = run_job(zip);
        QVERIFY(ends_once(all));
        const QStringList messages = without_logs(all);
        QCOMPARE(messages.mid(messages.size() - 2),
                 (QStringList{"progress:" + QString::number(5.0 + 37.5 * 0.92), "error:esptool exit code: 2"}));
    }

    void failure_causes_data()
    {
        QTest::addColumn<QByteArray>("phase");  // the run that fails
        QTest::addColumn<QByteArray>("output");  // a fixture's name, or the output itself
        QTest::addColumn<bool>("trickle");  // one byte a read, so that every line is cut across reads
        QTest::addColumn<QString>("final");  // the final message, as describe() gives it
        QTest::addColumn<FailureCause>("cause");
        QTest::addColumn<QString>("named");

        const QString device_error = "device_error:COM5";
        QTest::newRow("no board") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-no-board.out") << false
                                  << device_error << FailureCause::no_answer << "";
        QTest::newRow("wrong chip") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-wrong-chip.out") << false
                                    << device_error << FailureCause::wrong_chip << "ESP32";
        QTest::newRow("wrong chip, cut across reads")
            << QByteArray("CHECK") << QByteArray("esptool5/chip-id-wrong-chip.out") << true << device_error
            << FailureCause::wrong_chip << "ESP32";
        QTest::newRow("no port") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-no-port.out") << false
                                 << device_error << FailureCause::port_missing << "";
        QTest::newRow("port busy") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-port-busy.out") << false
                                   << device_error << FailureCause::port_busy << "";
        QTest::newRow("port busy, cut across reads")
            << QByteArray("CHECK") << QByteArray("esptool5/chip-id-port-busy.out") << true << device_error
            << FailureCause::port_busy << "";
        QTest::newRow("permission") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-permission.out") << false
                                    << device_error << FailureCause::port_denied << "";
        QTest::newRow("esptool 4") << QByteArray("CHECK") << QByteArray("esptool4/chip-id-v5-command-line.out") << false
                                   << device_error << FailureCause::tool_too_old << "";
        QTest::newRow("connection lost") << QByteArray("WRITE")
                                         << QByteArray("esptool5/write-flash-connection-lost.out") << false
                                         << "error:esptool exit code: 1" << FailureCause::connection_lost << "";
        QTest::newRow("unknown fatal error in the check")
            << QByteArray("CHECK") << QByteArray("A fatal error occurred: Packet content transfer stopped\n") << false
            << device_error << FailureCause::none << "";
        QTest::newRow("unknown fatal error in the write")
            << QByteArray("WRITE") << QByteArray("A fatal error occurred: Packet content transfer stopped\n") << false
            << "error:esptool exit code: 1" << FailureCause::none << "";
    }

    void failure_causes()
    {
        QFETCH(QByteArray, phase);
        QFETCH(QByteArray, output);
        QFETCH(bool, trickle);
        QFETCH(QString, final);
        QFETCH(FailureCause, cause);
        QFETCH(QString, named);
        FakeTool tool;
        QVERIFY(tool.print(phase, output.endsWith(".out") ? fixture(QString::fromLatin1(output)) : output));
        tool.set(phase, "EXIT", phase == "CHECK" ? "2" : "1");
        if (trickle)
            tool.set(phase, "TRICKLE");
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        const QList<UiMessage> messages = run_job(zip);
        QVERIFY(ends_once(messages));

        QCOMPARE(describe(messages.last()), final);
        const ToolFailure& failure = messages.last().failure();
        QCOMPARE(failure.cause, cause);
        QCOMPARE(failure.named, named);
        QCOMPARE(failure.port, QString("COM5"));
        // esptool's own words stay in the log, whole.
        if (output.endsWith(".out"))
            QVERIFY(joined_log(messages).contains(
                QString::fromUtf8(fixture(QString::fromLatin1(output)).replace('\r', '\n'))));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("tool_runs");
        QTest::addColumn<QString>("error");  // as matches() reads it

        QTest::newRow("tool missing") << "missing-tool" << 0 << "~esptool.exe";
        QTest::newRow("tool crashes while writing") << "crash" << 2 << "~crashed";
        QTest::newRow("tool crashes while checking") << "crash-check" << 1 << "~crashed";
        // However the package changed since it was chosen, the job says so in the same words.
        QTest::newRow("package deleted since chosen") << "deleted" << 1 << CONTENTS_CHANGED;
        QTest::newRow("package now lacks an image")
            << "changed" << 1 << "Firmware ZIP contents changed or are invalid.";
        QTest::newRow("package now has a duplicate")
            << "duplicate" << 1 << "Firmware ZIP contents changed or are invalid.";
        QTest::newRow("no longer a ZIP") << "garbage" << 1 << CONTENTS_CHANGED;
        QTest::newRow("member fails its CRC") << "crc" << 1 << CONTENTS_CHANGED;
        QTest::newRow("package now declares a 2 GiB image")
            << "huge" << 1 << "Firmware ZIP contents changed or are invalid.";
    }

    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(int, tool_runs);
        QFETCH(QString, error);
        FakeTool tool;
        const QString zip = write_good_package(_packages.path(), setup + ".zip", setup != "crc");
        QVERIFY(!zip.isEmpty());
        QString tool_path = FakeTool::path();

        if (setup == "missing-tool") {
            tool_path = QDir(_packages.path()).filePath("esptool.exe");
        } else if (setup == "crash") {
            tool.set("WRITE", "CRASH");
        } else if (setup == "crash-check") {
            tool.set("CHECK", "CRASH");
        } else if (setup == "deleted") {
            QVERIFY(QFile::remove(zip));
        } else if (setup == "changed") {
            QVERIFY(write_zip(zip, members_named({"a.ino.bootloader.bin", "boot_app0.bin", "a.ino.bin"})));
        } else if (setup == "duplicate") {
            QVERIFY(write_zip(zip,
                              members_named({"a.ino.bootloader.bin", "a.ino.partitions.bin", "boot_app0.bin",
                                             "a.ino.bin", "b/A.ino.bin"})));
        } else if (setup == "huge") {
            QCOMPARE(write_package_declaring(_packages.path(), setup + ".zip", "station.ino.bin", 2048u << 20), zip);
        } else if (setup == "garbage") {
            QFile file(zip);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, 'x'));
        } else if (setup == "crc") {
            QFile file(zip);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            const qsizetype at = bytes.indexOf(good_image_data("station.ino.bin"));
            QVERIFY(at > 0);
            bytes[at + 10] = bytes[at + 10] ^ 0x01;
            file.seek(0);
            file.write(bytes);
        }

        const QList<UiMessage> messages = run_job(zip, "en", tool_path);
        QVERIFY(ends_once(messages));
        QCOMPARE(tool.runs().size(), tool_runs);
        const UiMessage& last = messages.last();
        QCOMPARE(QString(kind_name(last.kind)), QString("error"));
        QVERIFY2(matches(last.text, error), qPrintable(last.text));
        QVERIFY(!without_logs(messages).contains("success:"));
    }

    void unsafe_member_names()
    {
        FakeTool tool;
        const QString images = tool.keep_images();
        const QString zip = QDir(_packages.path()).filePath("hostile.zip");
        QVERIFY(write_zip(zip,
                          {{"../../escape.ino.bootloader.bin", "boot", false, false},
                           {"C:\\Windows\\x:y.ino.partitions.bin", "part", false, false},
                           {"/abs/CON.ino.bin", "firm", false, false},
                           {QString::fromUtf8("прошивка/boot_app0.bin").toUtf8(), "app0", false, false}}));

        QVERIFY(ends_once(run_job(zip)));
        const QStringList write = tool.runs().value(1);
        QCOMPARE(write.size(), 26);
        const QString workdir = QFileInfo(write[19]).absolutePath();
        QCOMPARE(QFileInfo(workdir).absolutePath(), QFileInfo(_temp.path()).canonicalFilePath());
        QCOMPARE((QStringList{QFileInfo(write[19]).fileName(), QFileInfo(write[21]).fileName(),
                              QFileInfo(write[23]).fileName(), QFileInfo(write[25]).fileName()}),
                 (QStringList{"escape.ino.bootloader.bin", "x_y.ino.partitions.bin", "boot_app0.bin", "_CON.ino.bin"}));
        for (int i = 19; i <= 25; i += 2)
            QCOMPARE(QFileInfo(write[i]).absolutePath(), workdir);
        QFile firmware(QDir(images).filePath("0x10000"));
        QVERIFY(firmware.open(QIODevice::ReadOnly));
        QCOMPARE(firmware.readAll(), QByteArray("firm"));
        QVERIFY(!QFile::exists(QDir(_packages.path()).filePath("../escape.ino.bootloader.bin")));
    }

    void tool_facts_data()
    {
        QTest::addColumn<QByteArray>("check");  // a fixture's name
        QTest::addColumn<QByteArray>("check_exit");
        QTest::addColumn<QByteArray>("write");  // a fixture's name, or empty for the fake's own output
        QTest::addColumn<QString>("final");
        QTest::addColumn<QStringList>("facts");  // MAC, chip, revision, esptool on the final message
        const QStringList board{"7c:df:a1:e0:5a:10", "ESP32-S3 (QFN56)", "v0.2", "5.3.1"};
        QTest::newRow("flashed") << QByteArray("esptool5/chip-id.out") << QByteArray("0")
                                 << QByteArray("esptool5/write-flash.out") << "success:" << board;
        QTest::newRow("connection lost in the write")
            << QByteArray("esptool5/chip-id.out") << QByteArray("0")
            << QByteArray("esptool5/write-flash-connection-lost.out") << "error:esptool exit code: 1" << board;
        QTest::newRow("no board") << QByteArray("esptool5/chip-id-no-board.out") << QByteArray("2") << QByteArray()
                                  << "device_error:COM5" << QStringList{"", "", "", "5.3.1"};
        // The chip that answered, named by the failure when the check printed no chip line of it.
        QTest::newRow("wrong chip") << QByteArray("esptool5/chip-id-wrong-chip.out") << QByteArray("2") << QByteArray()
                                    << "device_error:COM5" << QStringList{"", "ESP32", "", "5.3.1"};
    }

    void tool_facts()
    {
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, check_exit);
        QFETCH(QByteArray, write);
        QFETCH(QString, final);
        QFETCH(QStringList, facts);
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QString::fromLatin1(check))));
        tool.set("CHECK", "EXIT", check_exit);
        if (!write.isEmpty()) {
            QVERIFY(tool.print("WRITE", fixture(QString::fromLatin1(write))));
            tool.set("WRITE", "EXIT", write.contains("lost") ? "1" : "0");
        }
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        const QList<UiMessage> messages = run_job(zip);
        QVERIFY(ends_once(messages));
        QCOMPARE(describe(messages.last()), final);
        const ToolFacts& found = messages.last().facts();
        QCOMPARE((QStringList{found.mac, found.chip, found.revision, found.esptool}), facts);
        // "detected" carries what the chip check told.
        for (const UiMessage& message : messages) {
            if (message.kind == UiMessageKind::detected)
                QVERIFY((message.facts() == ToolFacts{facts[0], facts[1], facts[2], facts[3]}));
        }
    }

    void cyrillic_paths()
    {
        // A user name or folder in Cyrillic, with blanks, on the package's path and the temporary one.
        const QString root = QDir(_temp.path()).filePath(QString::fromUtf8("Мои файлы"));
        const QString temp = QDir(root).filePath(QString::fromUtf8("Временные папки"));
        QVERIFY(QDir().mkpath(temp));
        const QString zip = QDir(root).filePath(QString::fromUtf8("прошивка станции v1.2.zip"));
        QVERIFY(QFile::rename(write_good_package(_packages.path()), zip));
        FakeTool tool;
        const QString images = tool.keep_images();
        use_temp_root(temp);
        const QList<UiMessage> messages = run_job(zip);
        use_temp_root(_temp.path());
        QVERIFY(ends_once(messages));

        QCOMPARE(describe(messages.last()), QString("success:"));
        const QStringList write = tool.runs().value(1);
        QCOMPARE(write.size(), 26);
        QVERIFY2(write[25].startsWith(QDir::toNativeSeparators(QFileInfo(temp).canonicalFilePath()) +
                                      QDir::separator() + "halvorn_flash_"),
                 qPrintable(write[25]));
        QFile firmware(QDir(images).filePath("0x10000"));
        QVERIFY(firmware.open(QIODevice::ReadOnly));
        QCOMPARE(firmware.readAll(), good_image_data("station.ino.bin"));
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    }

    void long_package_path_data()
    {
        QTest::addColumn<int>("firmware_bytes");
        QTest::addColumn<int>("other_bytes");  // a member of no role beside the images
        QTest::addColumn<bool>("hashed");  // the console's job, which records the package's hash
        QTest::newRow("small") << 4096 << 0 << false;
        QTest::newRow("small, hashed") << 4096 << 0 << true;
        // Past 64 MiB: read as it goes, never held in memory whole. The firmware stays within the
        // board's flash.
        QTest::newRow("large") << (30 << 20) << (36 << 20) << false;
        QTest::newRow("large, hashed") << (30 << 20) << (36 << 20) << true;
    }

    void long_package_path()
    {
        QFETCH(int, firmware_bytes);
        QFETCH(int, other_bytes);
        QFETCH(bool, hashed);
        // Past Windows' old limit of 260 characters, in folders of 60 each.
        QString folder = _packages.path();
        while (folder.size() < 300)
            folder = QDir(folder).filePath(QString("folder %1 ").arg(folder.size()).leftJustified(60, 'x'));
        QVERIFY(QDir().mkpath(folder));
        const QString zip = QDir(folder).filePath(QString("station firmware ").repeated(4) + "v1.2.zip");
        QVERIFY(zip.size() > 360);
        const QByteArray firmware(firmware_bytes, 'f');
        QVERIFY(write_zip(zip, package_members(firmware, other_bytes)));
        QCOMPARE(ZipArchive(zip).member_names().size(), other_bytes > 0 ? 5 : 4);

        FakeTool tool;
        const QString images = tool.keep_images();
        PackageRead read;
        UiQueue queue;
        _flash_worker(FlashRequest{"COM5", zip, "en", FakeTool::path(), nullptr, hashed ? &read : nullptr}, queue);
        const QList<UiMessage> messages = take_all(queue);
        QVERIFY(ends_once(messages));
        QCOMPARE(describe(messages.last()), QString("success:"));
        QFile written(QDir(images).filePath("0x10000"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll() == firmware);
        if (hashed) {
            QFile package(zip);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            QVERIFY(package.open(QIODevice::ReadOnly) && hash.addData(&package));
            QCOMPARE(read.sha256, QString::fromLatin1(hash.result().toHex()));
        }
        QVERIFY(QFile::remove(zip));
    }

    void no_console_window()
    {
#ifndef _WIN32
        QSKIP("only Windows opens a console window for a console program");
#else
        // Wine gives no console a window, so there the flag itself is what shows it.
        QProcess process;
        prepare_tool_process(process);
        QVERIFY(process.createProcessArgumentsModifier());
        QProcess::CreateProcessArguments arguments{};
        process.createProcessArgumentsModifier()(&arguments);
        QCOMPARE(arguments.flags & CREATE_NO_WINDOW, DWORD(CREATE_NO_WINDOW));

        FakeTool tool;
        qputenv("FAKE_SHOW_CONSOLE", "1");
        tool.set("CHECK", "EXIT", "1");
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        const QList<UiMessage> messages = run_job(zip);
        QVERIFY(ends_once(messages));
        const QString log = joined_log(messages);
        QVERIFY2(log.contains("console window: no\n"), qPrintable(log));
#endif
    }

    void output_decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<bool>("with_stderr");
        QTest::addColumn<QString>("expected");

        const QByteArray cyrillic = "Запись C:\\Users\\Пользователь\\app.ino.bin\n";
        const QByteArray fatal = "A fatal error occurred: Failed to connect to ESP32-S3\n";
        QTest::newRow("UTF-8 whole, standard error merged")
            << cyrillic << false << true << QString::fromUtf8(cyrillic + fatal);
        QTest::newRow("UTF-8 one byte per read") << cyrillic << true << true << QString::fromUtf8(cyrillic + fatal);
        QTest::newRow("bad bytes") << QByteArray("a\xff\xfe b\n") << false << false
                                   << QString::fromUtf8("a\uFFFD\uFFFD b\n");
        QTest::newRow("unfinished sequence, then more output")
            << QByteArray("ok \xe2\x82") << true << true << QString::fromUtf8(QByteArray("ok \xe2\x82") + fatal);
        QTest::newRow("unfinished sequence at the end")
            << QByteArray("ok \xf0\x9f\x98") << true << false << QString::fromUtf8("ok \uFFFD");
    }

    void output_decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, trickle);
        QFETCH(bool, with_stderr);
        QFETCH(QString, expected);
        FakeTool tool;
        QVERIFY(tool.print("CHECK", bytes));
        if (trickle)
            tool.set("CHECK", "TRICKLE");
        if (with_stderr)
            tool.set("CHECK", "STDERR", "A fatal error occurred: Failed to connect to ESP32-S3");
        tool.set("CHECK", "EXIT", "1");
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        const QList<UiMessage> messages = run_job(zip);
        QVERIFY(ends_once(messages));
        QCOMPARE(joined_log(messages), echo(expected_check_args("COM5")) + expected);
        QCOMPARE(without_logs(messages), QStringList{"device_error:COM5"});
    }

    void tool_environment()
    {
        FakeTool tool;
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        const QByteArray own = qgetenv("PYTHONUTF8");
        qputenv("HALVORN_TEST_MARKER", "kept");
        qputenv("NO_COLOR", "0");
        qputenv("FAKE_SHOW_ENV", "NO_COLOR PYTHONIOENCODING PYTHONUTF8 HALVORN_TEST_MARKER");
        tool.set("CHECK", "EXIT", "2");
        const QList<UiMessage> messages = run_job(zip);
        qunsetenv("HALVORN_TEST_MARKER");
        qunsetenv("NO_COLOR");
        QVERIFY(ends_once(messages));
        QCOMPARE(joined_log(messages),
                 echo(expected_check_args("COM5")) +
                     "NO_COLOR=1\nPYTHONIOENCODING=utf-8\nPYTHONUTF8=1\nHALVORN_TEST_MARKER=kept\n");
        // The program's own environment is left as it was.
        QCOMPARE(qgetenv("PYTHONUTF8"), own);
    }

    void tool_inherits_nothing_else()
    {
#ifdef _WIN32
        QSKIP("the tool's creation lists the handles it inherits: tests/core/test_tool_tree.cpp");
#else
        // Descriptors our program holds without close-on-exec, as a shell hands them down.
        const int null_device = open("/dev/null", O_RDONLY);
        QVERIFY(null_device >= 0);
        for (const int fd : {10, 251})
            QCOMPARE(dup2(null_device, fd), fd);
        close(null_device);
        FakeTool tool;
        qputenv("FAKE_SHOW_FDS", "1");
        tool.set("CHECK", "EXIT", "2");
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        const QList<UiMessage> messages = run_job(zip);
        for (const int fd : {10, 251})
            close(fd);
        QVERIFY(ends_once(messages));
        QCOMPARE(joined_log(messages),
                 echo(expected_check_args("COM5")) + "open descriptors: 0 1 2\nstandard input: /dev/null\n");
#endif
    }

    void stopped_data()
    {
        QTest::addColumn<QByteArray>("phase");  // the one that hangs
        QTest::addColumn<int>("tool_runs");
        QTest::newRow("while checking") << QByteArray("CHECK") << 1;
        QTest::newRow("while writing") << QByteArray("WRITE") << 2;
    }

    void stopped()
    {
        QFETCH(QByteArray, phase);
        QFETCH(int, tool_runs);
        FakeTool tool;
        tool.set(phase, "SLEEP_MS", "60000");
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        std::atomic<bool> stop{false};
        UiQueue queue;
        std::thread job([&] { _flash_worker(FlashRequest{"COM5", zip, "en", FakeTool::path(), &stop}, queue); });
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), tool_runs, 10000);
        if (phase == "WRITE")
            QCOMPARE(job_leftovers(_temp.path()).size(), 1);

        stop_job(stop, job);
        const QList<UiMessage> messages = take_all(queue);
        int finals = 0;
        for (const UiMessage& message : messages)
            finals += message.is_final() ? 1 : 0;
        QCOMPARE(finals, 1);
        QCOMPARE(describe(messages.last()), QString("stopped:"));
        QCOMPARE(tool.runs().size(), tool_runs);
    }

    void package_read_data()
    {
        QTest::addColumn<int>("other_bytes");  // a member of no role beside the images
        QTest::newRow("small") << 0;
        // Past 64 MiB: read, hashed and unpacked like any other.
        QTest::newRow("large") << (66 << 20);
    }

    void package_read()
    {
        QFETCH(int, other_bytes);
        FakeTool tool;
        const QString images = tool.keep_images();
        const auto write_build = [other_bytes](const QString& path, const QByteArray& firmware) {
            return write_zip(path, package_members(firmware, other_bytes));
        };
        const auto sha256_of = [](const QString& path) {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? QString::fromLatin1(hash.result().toHex())
                                                                         : QString();
        };
        const QString zip = QDir(_packages.path()).filePath(QStringLiteral("station_V2.0.1.zip"));
        QVERIFY(write_build(zip, "first build"));
        const QString first = sha256_of(zip);
        PackageRead read;
        UiQueue queue;
        _flash_worker(FlashRequest{"COM5", zip, "en", FakeTool::path(), nullptr, &read}, queue);
        QCOMPARE(describe(take_all(queue).last()), QStringLiteral("success:"));
        QCOMPARE(read.version, QStringLiteral("V2.0.1"));
        QCOMPARE(read.sha256, first);  // lower-case hexadecimal, as always

        // A new build dropped over the package while the chip check runs: what is recorded is the
        // file the images came from.
        const QString next = QDir(_packages.path()).filePath(QStringLiteral("next.zip"));
        QVERIFY(write_build(next, "second build"));
        const QString second = sha256_of(next);
        QVERIFY(second != first);
        tool.set("CHECK", "SLEEP_MS", "1000");
        PackageRead replaced;
        std::thread job([&] {
            _flash_worker(FlashRequest{"COM5", zip, "en", FakeTool::path(), nullptr, &replaced}, queue);
        });
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), 3, 10000);
        QFile::remove(zip);
        QVERIFY(QFile::rename(next, zip));
        job.join();
        QCOMPARE(describe(take_all(queue).last()), QStringLiteral("success:"));
        QCOMPARE(replaced.sha256, second);
        QFile flashed(QDir(images).filePath("0x10000"));
        QVERIFY(flashed.open(QIODevice::ReadOnly));
        QCOMPARE(flashed.readAll(), QByteArray("second build"));

        // Written over in place once its images were read, while the write runs: the record is still
        // of the bytes the board was flashed from.
        const QString before_rewrite = sha256_of(zip);
        tool.set("CHECK", "SLEEP_MS", "0");
        tool.set("WRITE", "SLEEP_MS", "1000");
        PackageRead rewritten;
        std::thread rewritten_job([&] {
            _flash_worker(FlashRequest{"COM5", zip, "en", FakeTool::path(), nullptr, &rewritten}, queue);
        });
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), 6, 10000);
        {
            QFile over(zip);
            QVERIFY(over.open(QIODevice::ReadWrite));
            const QByteArray bytes = over.readAll();
            const qsizetype at = bytes.indexOf("second build");
            QVERIFY(at > 0);
            QVERIFY(over.seek(at));
            QCOMPARE(over.write("SECOND BUILD"), 12);
        }
        rewritten_job.join();
        tool.set("WRITE", "SLEEP_MS", "0");
        QCOMPARE(describe(take_all(queue).last()), QStringLiteral("success:"));
        QVERIFY(sha256_of(zip) != before_rewrite);
        QCOMPARE(rewritten.sha256, before_rewrite);
        QFile rewritten_image(QDir(images).filePath("0x10000"));
        QVERIFY(rewritten_image.open(QIODevice::ReadOnly));
        QCOMPARE(rewritten_image.readAll(), QByteArray("second build"));

        // No chip answered: the package was never read.
        tool.set("CHECK", "SLEEP_MS", "0");
        tool.set("CHECK", "EXIT", "2");
        PackageRead unread;
        _flash_worker(FlashRequest{"COM5", zip, "en", FakeTool::path(), nullptr, &unread}, queue);
        QCOMPARE(describe(take_all(queue).last()), QStringLiteral("device_error:COM5"));
        QCOMPARE(unread.sha256, QString());
        QCOMPARE(unread.version, QString());
        QVERIFY(QFile::remove(zip));
    }

    void held_back()
    {
        FakeTool tool;
        constexpr qint64 FLOOD = 50ll << 20;
        tool.set("WRITE", "FLOOD", QByteArray::number(FLOOD));
        tool.set("WRITE", "FLOOD_LINES");
        const QString zip = write_good_package(_packages.path());
        QVERIFY(!zip.isEmpty());
        std::atomic<bool> stop{false};
        UiQueue queue;
        queue.hold_at(100, &stop);
        std::thread job([&] { _flash_worker(FlashRequest{"COM5", zip, "en", FakeTool::path(), &stop}, queue); });
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), 2, 10000);
        // Nobody takes for a second: unheld, the whole flood would be waiting by then.
        QTest::qWait(1000);
        stop_job(stop, job);
        const QList<UiMessage> messages = take_all(queue);
        // What was held, what the job had read from the tool when the stop came, and the end.
        QVERIFY2(messages.size() < 10000, qPrintable(QString::number(messages.size())));
        QVERIFY(ends_once(messages));
        QCOMPARE(describe(messages.last()), QString("stopped:"));
    }

    void stopped_while_unpacking()
    {
        FakeTool tool;
        QList<ZipMember> members;
        for (const char* name : {"big.ino.bootloader.bin", "big.ino.partitions.bin", "boot_app0.bin"})
            members.append({name, good_image_data(QLatin1String(name)), false, true});
        members.append({"big.ino.bin", QByteArray(31 << 20, '\0'), false, true});  // 31 MB in 31 kB
        const QString zip = QDir(_packages.path()).filePath("big.zip");
        QVERIFY(write_zip(zip, members));
        // Stopped as soon as the chip check has found the board: the next place the job looks at
        // the flag is the unpacking, which takes the 31 MB of the firmware block by block. Watched
        // without pause, the stop comes within it; a machine so loaded that the unpacking was over
        // first has the write's start see it, and the job is run again, up to three times.
        bool in_unpacking = false;
        for (int round = 0; round < 3 && !in_unpacking; ++round) {
            const qsizetype runs_before = tool.runs().size();
            std::atomic<bool> stop{false};
            UiQueue queue;
            std::thread job([&] { _flash_worker(FlashRequest{"COM5", zip, "en", FakeTool::path(), &stop}, queue); });
            QList<UiMessage> messages;
            QElapsedTimer waited;
            waited.start();
            bool detected = false;
            while (!detected && waited.elapsed() < 20000) {
                if (const std::optional<UiMessage> message = queue.try_take()) {
                    messages.append(*message);
                    detected = message->kind == UiMessageKind::detected;
                } else {
                    std::this_thread::yield();
                }
            }
            stop = true;
            waited.restart();
            job.join();
            QVERIFY(detected);
            QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
            messages += take_all(queue);
            QVERIFY(ends_once(messages));
            QCOMPARE(describe(messages.last()), QString("stopped:"));
            // In the unpacking: no "unpacked" progress, and no write.
            in_unpacking = !without_logs(messages).contains("progress:5");
            if (in_unpacking)
                QCOMPARE(tool.runs().size() - runs_before, 1);
        }
        QVERIFY2(in_unpacking, "the unpacking went on to its end, three times, after a stop");
    }

    void extraction_stops()
    {
        const QString zip = QDir(_packages.path()).filePath("blocks.zip");
        QVERIFY(write_zip(zip, {{"data.bin", QByteArray(1 << 20, 'd'), false, true}}));
        const ZipArchive archive(zip);
        const QString out = QDir(_temp.path()).filePath("data.bin");
        int asked = 0;
        bool thrown = false;
        try {
            archive.extract_member("data.bin", out, [&asked] { return ++asked == 3; });
        } catch (const ExtractionStopped&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(asked, 3);  // before each of the first three blocks of 64 KiB
        QVERIFY(!QFile::exists(out));
        // Asked on every block and never told to stop, it writes the whole member.
        archive.extract_member("data.bin", out, [&asked] { return ++asked < 0; });
        QCOMPARE(QFileInfo(out).size(), qint64(1 << 20));
        QCOMPARE(asked, 3 + 16 + 1);  // sixteen blocks and the read that finds the end
        QVERIFY(QFile::remove(out));
    }
};

QTEST_GUILESS_MAIN(TestFlashJob)
#include "test_flash_job.moc"
