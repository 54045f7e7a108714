// SPDX-License-Identifier: MIT
// The checks before a flash and the meaning of a job's end, as the window and the console program
// both take them.
//
// | case              | what it guards                                                          |
// |-------------------|-------------------------------------------------------------------------|
// | before_start      | the first failing check wins, in the order package file, port, tool     |
// | package           | each fault of a package its refusal; a good one its version label       |
// | past_flash        | an image declared to end past 32 MB of flash refused, in both languages |
// | archive_fault     | the archive reader's usual faults in the texts' words, in each language; |
// |                   | any other in the reader's own words                                     |
// | outcome           | each final message its kind, severity, title and text, in each language |
// | cause_outcome     | a cause's own text and title, what it names filled in; its name kept     |
// | every_cause       | each cause, in either step, to its name, verdict and texts in both languages |
// | stopped           | a stopped job's outcome: a flash error that says it was stopped           |
#include "core/constants.h"
#include "core/flash_checks.h"
#include "core/tool_location.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_tool.h"
#include "tests/support/zip_builder.h"
#include "texts/catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using namespace halvorn;
using namespace halvorn::test;

// Registers the two enum types with Qt's meta-type system. QTest::addColumn and QFETCH need this
// to carry UiMessageKind and FailureCause values in data rows.
Q_DECLARE_METATYPE(halvorn::UiMessageKind)
Q_DECLARE_METATYPE(halvorn::FailureCause)

class TestFlashChecks : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    // Joins a bare file name onto the shared temporary folder. It does not check that the file
    // exists, so tests also use it for paths that are meant to be absent, such as "gone.zip" or
    // "esptool.exe".
    QString path(const QString& name) const { return _dir.filePath(name); }

private slots:
    // Runs once, before any test. It fills the temporary folder that every case reads from. The
    // folder lives as long as the test object, so these files stay in place for every test
    // function.
    void initTestCase()
    {
        // write_good_package returns the path it wrote, or an empty string on failure. station.zip
        // is the reference package: before_start expects it to pass, package expects no version
        // from it, and archive_fault_data reads its bytes to corrupt them.
        QVERIFY(!write_good_package(_dir.path(), QStringLiteral("station.zip")).isEmpty());
        QVERIFY(!write_good_package(_dir.path(), QStringLiteral("shop_V3.1.zip")).isEmpty());
        // Holds only the bootloader and boot_app0. The partitions image and the application image
        // are missing, and the package row expects them listed in that order.
        QVERIFY(write_zip(path("incomplete.zip"), members_named({"a.ino.bootloader.bin", "boot_app0.bin"})));
        // Every required image is present, but two members match the bootloader pattern. The
        // duplicate is the fault to report, even though nothing is missing.
        QVERIFY(write_zip(path("twice.zip"),
                          members_named({"a.ino.bootloader.bin", "b.ino.bootloader.bin", "a.ino.partitions.bin",
                                         "boot_app0.bin", "a.ino.bin"})));
        // The application member carries a lower-case "v2.0.7" in its name, which the package row
        // expects back as "V2.0.7".
        QVERIFY(write_zip(
            path("tagged.zip"),
            members_named({"a.ino.bootloader.bin", "a.ino.partitions.bin", "boot_app0.bin", "fw_v2.0.7.ino.bin"})));
#ifndef _WIN32
        // A blank at the end of a name is legal on Linux; Windows drops it.
        QVERIFY(!write_good_package(_dir.path(), QStringLiteral("blank.zip ")).isEmpty());
#endif
        // Plain bytes with a .zip name. The archive reader must refuse it as not being an archive.
        // The QFile is closed when it goes out of scope, so the bytes are on disk before any test
        // opens the file.
        QFile junk(path("junk.zip"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no archive");
    }

    // Each row gives the inputs of one pre-flash check and the refusal it must produce. Every row
    // runs once per language.
    void before_start_data()
    {
        // A leading "=" lets a row pass a path that is not joined onto the folder. "=   " is how
        // blanks alone reach the check.
        QTest::addColumn<QString>("zip");  // in the test's folder; "=" and a path as it is; empty for none
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("tool");
        // The three parts are split on '|'. The title and text keys are resolved through text() in
        // each language, so the rows hold no translated words.
        QTest::addColumn<QString>("refusal");  // "severity|title key|text key", or empty

        // Here every check passes, so no refusal may come back.
        QTest::newRow("all there") << "station.zip"
                                   << "COM5" << true << "";
        QTest::newRow("no package") << ""
                                    << "COM5" << true << "warning|zip_missing_title|zip_missing";
        QTest::newRow("package gone") << "gone.zip"
                                      << "COM5" << true << "warning|zip_missing_title|zip_missing";
        // path(".") names the temporary folder itself. An existing directory must be refused like
        // a missing file.
        QTest::newRow("package a folder") << "."
                                          << "COM5" << true << "warning|zip_missing_title|zip_missing";
        QTest::newRow("no port") << "station.zip"
                                 << "" << true << "warning|port_missing_title|port_missing";
        // The tool's keys are constants rather than literal keys, and this is the only refusal
        // given severity error.
        QTest::newRow("no tool") << "station.zip"
                                 << "COM5" << false
                                 << QStringLiteral("error|%1|%2").arg(ESPTOOL_MISSING_TITLE, ESPTOOL_MISSING);
        // The path becomes three blanks, which the check must treat like no package at all.
        QTest::newRow("blanks alone") << "=   "
                                      << "COM5" << true << "warning|zip_missing_title|zip_missing";
#ifndef _WIN32
        // The path is taken as given: the file checked is the file flashed.
        QTest::newRow("a name ending in a blank") << "blank.zip "
                                                  << "COM5" << true << "";
        // station.zip exists, but "station.zip " does not. The check must not trim the path, or it
        // would approve a file other than the one later flashed.
        QTest::newRow("a blank added to a package's name") << "station.zip "
                                                           << "COM5" << true << "warning|zip_missing_title|zip_missing";
#endif
        // Package, port and tool are all missing, yet only the package refusal comes back.
        QTest::newRow("package before port") << ""
                                             << "" << false << "warning|zip_missing_title|zip_missing";
        // With the package good, a missing port is reported ahead of the missing tool.
        QTest::newRow("port before tool") << "station.zip"
                                          << "" << false << "warning|port_missing_title|port_missing";
    }

    // Builds the package path, runs check_before_start in Russian and English, and compares
    // severity, title and text with the row's keys.
    void before_start()
    {
        QFETCH(QString, zip);
        QFETCH(QString, port);
        QFETCH(bool, tool);
        QFETCH(QString, refusal);
        // path("esptool.exe") is never written, so choosing it makes the tool check fail while the
        // path still looks like a real one.
        const QString tool_path = tool ? FakeTool::path() : path("esptool.exe");
        for (const QString& lang : {LANG_RU, LANG_EN}) {
            // Resolves the row's package field: "=" strips the marker and keeps the rest as given,
            // empty becomes a null QString, and any other name is joined onto the folder.
            const QString package = zip.startsWith('=') ? zip.mid(1) : zip.isEmpty() ? QString() : path(zip);
            const auto found = check_before_start(lang, package, port, tool_path);
            // An empty refusal column means the check must return nothing for that language.
            if (refusal.isEmpty()) {
                QVERIFY(!found);
                continue;
            }
            QVERIFY(found);
            const QStringList parts = refusal.split(QLatin1Char('|'));
            QCOMPARE(found->severity == Severity::warning ? QStringLiteral("warning") : QStringLiteral("error"),
                     parts[0]);
            QCOMPARE(found->title, text(lang, parts[1]));
            // The tool path, in native separators, is filled into whichever expected text the row
            // names. The result must equal the refusal's message exactly.
            QCOMPARE(found->message,
                     fill(text(lang, parts[2]), QStringLiteral("path"), QDir::toNativeSeparators(tool_path)));
        }
    }

    // Rows for check_package on the files built in initTestCase. Messages are English only and
    // compared through matches(), with ~ as matches() reads it.
    void package_data()
    {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("message");  // English; empty for a good package
        QTest::addColumn<QString>("version");
        // A good package whose name and members carry no version must give an empty version label.
        QTest::newRow("good, no version") << "station.zip"
                                          << ""
                                          << "";
        // The label comes from the package's own file name here.
        QTest::newRow("version from the package name") << "shop_V3.1.zip"
                                                       << ""
                                                       << "V3.1";
        QTest::newRow("version from the application image") << "tagged.zip"
                                                            << ""
                                                            << "V2.0.7";
        // The missing images follow the heading one per line, as name patterns.
        QTest::newRow("missing images") << "incomplete.zip"
                                        << "The ZIP file does not contain all required firmware files:\n"
                                           "*.ino.partitions.bin\n*.ino.bin"
                                        << "";
        QTest::newRow("duplicates first") << "twice.zip"
                                          << "The ZIP contains multiple matching files:\n~"
                                          << "";
        // A file that exists but is not an archive and a file that does not exist both give the
        // open failure. The reader's own words stand at the ~.
        QTest::newRow("not an archive") << "junk.zip"
                                        << "Could not open ZIP file:\n~"
                                        << "";
        QTest::newRow("gone") << "gone.zip"
                              << "Could not open ZIP file:\n~"
                              << "";
    }

    // Checks the version label first, then whether a refusal exists. The refusal's fields are
    // inspected only when one is expected.
    void package()
    {
        QFETCH(QString, zip);
        QFETCH(QString, message);
        QFETCH(QString, version);
        // Only English is run in full, because the row's message is English.
        const PackageVerdict verdict = check_package(LANG_EN, path(zip));
        QCOMPARE(verdict.version, version);
        QCOMPARE(bool(verdict.refusal), !message.isEmpty());
        if (!verdict.refusal)
            return;
        // Every package fault is reported as bad_package with severity error and the bad-ZIP
        // title.
        QCOMPARE(verdict.refusal->problem, StartProblem::bad_package);
        QCOMPARE(verdict.refusal->severity, Severity::error);
        QCOMPARE(verdict.refusal->title, text(LANG_EN, QStringLiteral("bad_zip_title")));
        // On a mismatch the actual message is printed, so a changed wording shows in the test log.
        QVERIFY2(matches(verdict.refusal->message, message), qPrintable(verdict.refusal->message));
        // The Russian run is checked only for its title. That still shows the refusal is built in
        // the language asked for.
        QCOMPARE(check_package(LANG_RU, path(zip)).refusal->title, text(LANG_RU, QStringLiteral("bad_zip_title")));
    }

    // Builds broken archives from station.zip's bytes so each reader fault can be produced on
    // purpose.
    void archive_fault_data()
    {
        // A good package's end record changed in one field: little-endian, at its offset in the record.
        QFile good_file(path("station.zip"));
        // station.zip must exist by now; initTestCase wrote it.
        QVERIFY(good_file.open(QIODevice::ReadOnly));
        const QByteArray good = good_file.readAll();
        // Returns a copy of the good bytes with one 16-bit field of the end record replaced. For
        // example, offset 12 with 0xFFF0 stores 0xF0 then 0xFF at end+12 and end+13.
        const auto with_end_field = [&good](int offset, quint16 value) {
            QByteArray bytes = good;
            // "PK\x05\x06" is the ZIP end-of-central-directory signature. The last occurrence is
            // taken, so an earlier match in member data cannot be picked.
            const qsizetype end = bytes.lastIndexOf("PK\x05\x06");
            bytes[end + offset] = static_cast<char>(value & 0xFF);
            bytes[end + offset + 1] = static_cast<char>(value >> 8);
            return bytes;
        };
        QTest::addColumn<QByteArray>("bytes");  // the package file's; empty: no file there
        QTest::addColumn<QString>("fault");  // the text key, or libzip's words for a fault without one
        // These bytes match junk.zip's content, written to a file of their own.
        QTest::newRow("not a ZIP") << QByteArray("no archive") << "zip_fault_not_zip";
        // Empty bytes leave no file at the path, so the reader meets a missing file.
        QTest::newRow("no such file") << QByteArray() << "zip_fault_no_file";
        // Offset 12 is the low half of the central directory's size. 0xFFF0 makes the directory
        // claim to reach past where the end record sits.
        QTest::newRow("directory past the end record") << with_end_field(12, 0xFFF0) << "zip_fault_inconsistent";
        // Offset 4 is the disk number. With it set to 1 the archive reads as one disk of several,
        // a fault with no text key, so libzip's own sentence is expected.
        QTest::newRow("a disk of a multi-disk archive")
            << with_end_field(4, 1) << "Multi-disk zip archives not supported";
    }

    // Writes the row's bytes to a file named after the data tag, then checks the refusal in both
    // languages.
    void archive_fault()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fault);
        // Naming the file after the tag gives each row its own path, and "no such file" a path
        // that was never written.
        const QString zip = path(QStringLiteral("%1.zip").arg(QTest::currentDataTag()));
        if (!bytes.isEmpty()) {
            QFile file(zip);
            // Truncate makes sure the file holds exactly these bytes, and the size comparison
            // confirms they were all written.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        // Both languages wrap the fault in the same invalid_zip text under the "error"
        // placeholder.
        for (const QString& lang : {LANG_RU, LANG_EN}) {
            const PackageVerdict verdict = check_package(lang, zip);
            QVERIFY(verdict.refusal);
            // Keys beginning with zip_fault_ are translated per language. Any other fault text is
            // libzip's wording and is expected unchanged in both languages.
            const QString words = fault.startsWith(QStringLiteral("zip_fault_")) ? text(lang, fault) : fault;
            QCOMPARE(verdict.refusal->message,
                     fill(text(lang, QStringLiteral("invalid_zip")), QStringLiteral("error"), words));
        }
    }

    // Each row builds a small archive whose directory declares one member with the given size. The
    // check must measure the image's end from its flash address plus that declared size.
    void past_flash_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<quint32>("size");  // as the archive declares it; the member holds a few bytes
        QTest::addColumn<QString>("en");  // the line naming the image; empty when it fits
        QTest::addColumn<QString>("ru");
        // At offset 0x10000, a size of 32 MB minus 0x10000 ends exactly at 32 MB, which still
        // fits, so no refusal is expected.
        QTest::newRow("application image ending at 32 MB")
            << "station.ino.bin" << quint32(32 * 1024 * 1024 - 0x10000) << ""
            << "";
        // One byte more ends past 32 MB. 33488897 bytes is 31.94 MiB, shown with one decimal as
        // 31.9.
        QTest::newRow("one byte past") << "station.ino.bin" << quint32(32 * 1024 * 1024 - 0x10000 + 1)
                                       << "station.ino.bin: 31.9 MB from 0x10000"
                                       << "station.ino.bin: 31.9 МБ с адреса 0x10000";
        // 2048u*1024*1024 is 2^31 and still fits in quint32. This checks that a size near the top
        // of the range is measured rather than wrapped.
        QTest::newRow("2 GiB application image")
            << "station.ino.bin" << quint32(2048u * 1024 * 1024) << "station.ino.bin: 2048.0 MB from 0x10000"
            << "station.ino.bin: 2048.0 МБ с адреса 0x10000";
        // The bootloader sits at 0x0, so its 33 MB alone runs past the limit.
        QTest::newRow("bootloader of 33 MB") << "station.ino.bootloader.bin" << quint32(33 * 1024 * 1024)
                                             << "station.ino.bootloader.bin: 33.0 MB from 0x0"
                                             << "station.ino.bootloader.bin: 33.0 МБ с адреса 0x0";
        // 4095u << 20 is 4293918720, just under the quint32 limit. Placed at 0xe000, its end would
        // overflow 32 bits if added in that type.
        QTest::newRow("boot_app0 of 4095 MB")
            << "boot_app0.bin" << quint32(4095u << 20) << "boot_app0.bin: 4095.0 MB from 0xe000"
            << "boot_app0.bin: 4095.0 МБ с адреса 0xe000";
    }

    // Builds the declared-size package in a folder of its own and expects either no refusal or the
    // fixed heading followed by the row's line.
    void past_flash()
    {
        QFETCH(QString, member);
        QFETCH(quint32, size);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        QTemporaryDir dir;
        const QString zip = write_package_declaring(dir.path(), QStringLiteral("big.zip"), member, size);
        QVERIFY(!zip.isEmpty());
        // The file is far smaller than the size it declares. That shows the refusal rests on the
        // declared size, not on any bytes read out.
        QVERIFY2(QFileInfo(zip).size() < 64 * 1024, "a small package");
        // Pairs each language with its expected line, so one loop covers both.
        for (const auto& [lang, line] : {std::pair{LANG_EN, en}, std::pair{LANG_RU, ru}}) {
            const PackageVerdict verdict = check_package(lang, zip);
            QCOMPARE(bool(verdict.refusal), !line.isEmpty());
            if (!verdict.refusal)
                continue;
            QCOMPARE(verdict.refusal->problem, StartProblem::bad_package);
            QCOMPARE(verdict.refusal->title, text(lang, QStringLiteral("bad_zip_title")));
            // The heading is compared literally in both languages, and the image's line follows it
            // after one newline.
            const QString head = lang == LANG_EN
                ? QStringLiteral("A firmware image does not fit into the flash: ESP32-S3 boards have 32 MB at most.")
                : QStringLiteral("Образ прошивки не помещается во флеш-память: у плат ESP32-S3 её не больше 32 МБ.");
            QCOMPARE(verdict.refusal->message, head + QLatin1Char('\n') + line);
        }
    }

    // Rows for final job messages that carry no failure report. Each maps a message kind to an
    // outcome kind, a severity, a title and a text.
    void outcome_data()
    {
        QTest::addColumn<UiMessageKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("title");  // key
        // The message column holds either a key in the catalogue or, for a plain error, the
        // message itself.
        QTest::addColumn<QString>("message");  // key, or the message's own text when it is no key
        QTest::newRow("success") << UiMessageKind::success << "" << int(OutcomeKind::success)
                                 << int(Severity::information) << "success_title"
                                 << "success_msg";
        // For a device error the message text is the port, which is filled into the
        // device_not_found text.
        QTest::newRow("device") << UiMessageKind::device_error << "COM5" << int(OutcomeKind::device_not_found)
                                << int(Severity::error) << "device_not_found_title"
                                << "device_not_found";
        // An error's text is not a key, so it must pass through as the outcome's message
        // unchanged.
        QTest::newRow("error") << UiMessageKind::error << "esptool exit code: 2" << int(OutcomeKind::flash_error)
                               << int(Severity::error) << "error_title"
                               << "esptool exit code: 2";
    }

    // Runs outcome_of in both languages and compares its fields with the row.
    void outcome()
    {
        QFETCH(UiMessageKind, kind);
        QFETCH(QString, text);
        QFETCH(int, outcome);
        QFETCH(int, severity);
        QFETCH(QString, title);
        QFETCH(QString, message);
        for (const QString& lang : {LANG_RU, LANG_EN}) {
            // The fetched variable text shadows halvorn::text, which is why the catalogue lookup
            // below is written out in full.
            const Outcome found = outcome_of(lang, UiMessage{kind, text, 0});
            QCOMPARE(int(found.kind), outcome);
            QCOMPARE(int(found.severity), severity);
            QCOMPARE(found.title, halvorn::text(lang, title));
            // If the message column is a key in this language's texts, the expected message is
            // that text with the port filled in. Otherwise the column itself is expected.
            const QString expected = TEXTS.value(lang).contains(message)
                ? fill(halvorn::text(lang, message), QStringLiteral("port"), text)
                : message;
            QCOMPARE(found.message, expected);
        }
    }

    // Rows for messages that carry a failure report. named is the chip or tool version the report
    // names, if any, and the port is always COM5.
    void cause_outcome_data()
    {
        QTest::addColumn<UiMessageKind>("kind");
        QTest::addColumn<FailureCause>("cause");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("title");  // key
        QTest::addColumn<QString>("english");  // the English text as a user reads it, ~ as matches() reads it
        // check and write stand for a failure while detecting the board and a failure during the
        // write, which decide between device_not_found and flash_error.
        const UiMessageKind check = UiMessageKind::device_error, write = UiMessageKind::error;
        // When the tool's version is known it must appear in the text. Without it, the text says
        // "older than version 5".
        QTest::newRow("tool too old, version known")
            << check << FailureCause::tool_too_old << "4.12.0"
            << "cause_tool_too_old_title"
            << "The esptool beside the program is version 4.12.0; flashing needs esptool 5 or newer~releases~";
        QTest::newRow("tool too old, no version")
            << check << FailureCause::tool_too_old << ""
            << "cause_tool_too_old_title"
            << "The esptool beside the program is older than version 5~esptool 5 or newer~releases~";
        QTest::newRow("port busy") << check << FailureCause::port_busy << ""
                                   << "device_not_found_title"
                                   << "Port COM5 is in use by another program~Close that program~";
        QTest::newRow("port denied")
            << check << FailureCause::port_denied << ""
            << "device_not_found_title"
            << "You may not open port COM5~Install the halvorn-flash package~/lib/udev/rules.d/60-halvorn-flash.rules~"
               "the port's group: halvorn~else dialout~log out, log in again~";
        QTest::newRow("port missing") << check << FailureCause::port_missing << ""
                                      << "device_not_found_title"
                                      << "Port COM5 was not found~Plug the board in, pick its port again~";
        QTest::newRow("wrong chip") << check << FailureCause::wrong_chip << "ESP32"
                                    << "device_not_found_title"
                                    << "The chip answering on port COM5 is an ESP32, not an ESP32-S3~"
                                       "This firmware is for the ESP32-S3 board~";
        // The plain text was written for a board that does not answer, in any phase.
        QTest::newRow("no answer") << check << FailureCause::no_answer << ""
                                   << "device_not_found_title"
                                   << "ESP32-S3 was not detected on COM5. Check the USB connection and selected COM "
                                      "port. If necessary, put the board into bootloader mode.";
        // The same no_answer text appears during the write, but under the error title because the
        // kind is error.
        QTest::newRow("no answer while writing")
            << write << FailureCause::no_answer << ""
            << "error_title"
            << "ESP32-S3 was not detected on COM5. Check the USB connection and selected COM port. If necessary, put "
               "the board into bootloader mode.";
        QTest::newRow("connection lost while writing")
            << write << FailureCause::connection_lost << ""
            << "error_title"
            << "The connection to the board on port COM5 was lost~Check the cable and flash again~ROM~";
        // esptool 4 with a command line it knew could fail in the write too: still the tool's box.
        QTest::newRow("tool too old while writing") << write << FailureCause::tool_too_old << "4.12.0"
                                                    << "cause_tool_too_old_title"
                                                    << "The esptool beside the program is version 4.12.0~";
        QTest::newRow("port busy while writing") << write << FailureCause::port_busy << ""
                                                 << "error_title"
                                                 << "Port COM5 is in use by another program~";
    }

    // Builds a message with a report, runs outcome_of in both languages and checks every Outcome
    // field the report should set.
    void cause_outcome()
    {
        QFETCH(UiMessageKind, kind);
        QFETCH(FailureCause, cause);
        QFETCH(QString, named);
        QFETCH(QString, title);
        QFETCH(QString, english);
        // The message's own text follows the kind, as the job would report it: the port for a
        // device error, the exit text for an error.
        const QString text = kind == UiMessageKind::device_error ? "COM5" : "esptool exit code: 2";
        const UiMessage message = UiMessage::with_report(kind, text, ToolFailure{cause, named, "COM5"});
        for (const QString& lang : {LANG_RU, LANG_EN}) {
            const Outcome found = outcome_of(lang, message);
            QCOMPARE(
                int(found.kind),
                int(kind == UiMessageKind::device_error ? OutcomeKind::device_not_found : OutcomeKind::flash_error));
            QCOMPARE(int(found.severity), int(Severity::error));
            QCOMPARE(found.title, halvorn::text(lang, title));
            // A '{' left in the message would mean a placeholder was never filled.
            QVERIFY2(!found.message.contains('{'), qPrintable(found.message));
            QVERIFY2(
                found.message.contains(cause == FailureCause::tool_too_old ? QString("esptool 5") : QString("COM5")),
                qPrintable(found.message));
            QCOMPARE(found.cause, cause);
            // chip is set only for wrong_chip and tool_version only for tool_too_old. For any
            // other cause, whatever is named must not leak into them.
            QCOMPARE(found.chip, cause == FailureCause::wrong_chip ? named : QString());
            QCOMPARE(found.tool_version, cause == FailureCause::tool_too_old ? named : QString());
            if (!named.isEmpty())
                QVERIFY2(found.message.contains(named), qPrintable(found.message));
            // English is matched after simplified() collapses line breaks and runs of blanks.
            // Russian is only required to differ from English, which shows it was translated.
            if (lang == LANG_EN)
                QVERIFY2(matches(found.message.simplified(), english), qPrintable(found.message));
            else
                QVERIFY(found.message != outcome_of(LANG_EN, message).message);
        }
    }

    // Walks every failure cause in FAILURE_CAUSES and checks its metadata. It then builds outcomes
    // for each cause in both message kinds, with and without a named value.
    void every_cause()
    {
        for (std::size_t i = 0; i < std::size(FAILURE_CAUSES); ++i) {
            const FailureCause cause = FAILURE_CAUSES[i];
            const CauseInfo info = cause_info(cause);
            const QString name = cause_name(cause);
            // Requires the table to list every cause in enum order, so cause i has value i and
            // none can be skipped.
            QCOMPARE(int(cause), int(i));  // each one, in the enum's order
            // Only none may have an empty name and no result. Every real cause must map to a
            // result.
            QCOMPARE(name.isEmpty(), cause == FailureCause::none);
            QCOMPARE(!info.result, cause == FailureCause::none);
            if (info.result) {
                const QString result = result_name(*info.result);
                // A result must be one of the three known ones, and its exit code must not be 0.
                // Otherwise a failed job could end with a success status.
                QVERIFY2((QStringList{"device_not_found", "flash_error", "tool_too_old"}.contains(result)),
                         qPrintable(result));
                QVERIFY(result_exit_code(*info.result) != 0);
                // A board that does not answer gets the plain "not detected" text, written for it.
                QVERIFY(QString(info.text_key).contains(name) ||
                        (cause == FailureCause::no_answer && QString(info.text_key) == "device_not_found"));
            }
            // Four messages per cause: both kinds, each once with nothing named and once with
            // "ESP32".
            for (const UiMessageKind kind : {UiMessageKind::device_error, UiMessageKind::error}) {
                for (const QString& named : {QString(), QString("ESP32")}) {
                    const UiMessage message = UiMessage::with_report(
                        kind, kind == UiMessageKind::device_error ? "COM5" : "esptool exit code: 2",
                        ToolFailure{cause, named, "COM5"});
                    const Outcome en = outcome_of(LANG_EN, message);
                    const Outcome ru = outcome_of(LANG_RU, message);
                    // A label naming the cause, kind and named value, printed with any failed
                    // check to show which combination broke.
                    const QString row = QStringLiteral("%1, %2, named '%3'").arg(name, kind_name(kind), named);
                    QCOMPARE(en.cause, cause);
                    QVERIFY2(!en.message.isEmpty() && !en.message.contains('{'), qPrintable(row + ": " + en.message));
                    QVERIFY2(!ru.message.isEmpty() && !ru.message.contains('{'), qPrintable(row + ": " + ru.message));
                    QVERIFY2(!en.title.isEmpty() && !ru.title.isEmpty(), qPrintable(row));
                    if (cause != FailureCause::none) {
                        // For a real cause the two languages must differ, which catches a cause
                        // whose Russian text falls back to English.
                        QVERIFY2(en.message != ru.message, qPrintable(row));
                        // When nothing is named and the cause has an unnamed variant, that text is
                        // expected instead of the main one.
                        const char* key =
                            named.isEmpty() && info.unnamed_text_key ? info.unnamed_text_key : info.text_key;
                        // Only the text before the first '{' is compared, because the rest depends
                        // on what gets filled in. A hypothetical "Port {port} ..." would be
                        // checked as "Port ".
                        QVERIFY2(en.message.startsWith(halvorn::text(LANG_EN, key).section('{', 0, 0)),
                                 qPrintable(row + ": " + en.message));
                    }
                    // Causes without a title key are checked only for a non-empty title.
                    if (info.title_key) {
                        QCOMPARE(en.title, halvorn::text(LANG_EN, info.title_key));
                        QCOMPARE(ru.title, halvorn::text(LANG_RU, info.title_key));
                    }
                }
            }
        }
    }

    // A job stopped by the user must end as a flash error with the error title and no cause, in
    // either language.
    void stopped()
    {
        for (const QString& lang : {LANG_RU, LANG_EN}) {
            const Outcome found = outcome_of(lang, UiMessage{UiMessageKind::stopped, {}, 0});
            QCOMPARE(int(found.kind), int(OutcomeKind::flash_error));
            QCOMPARE(int(found.severity), int(Severity::error));
            QCOMPARE(found.title, halvorn::text(lang, "error_title"));
            // The message is the JOB_STOPPED constant in both languages, not a catalogue text.
            QCOMPARE(found.message, JOB_STOPPED);
            QCOMPARE(found.cause, FailureCause::none);
        }
    }
};

// Runs the test class under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFlashChecks)
#include "test_flash_checks.moc"
