// SPDX-License-Identifier: MIT
// Why esptool failed, read from its output: every real output sample, the wordings esptool's
// source gives on Windows (in English and in the system's language), and output cut anywhere.
//
// | case                  | what it guards                                                       |
// |-----------------------|----------------------------------------------------------------------|
// | fixtures              | each real output its cause and what it names; successes none         |
// | wordings              | Windows' and older esptools' lines, line ends, unknown errors: none  |
// | names                 | each cause's name as scripts read it                                  |
// | cut_anywhere          | the tail read in two pieces cut at any point, or a character at a time |
// | long_output           | the version line and the verdict found past a long output, kept small |
#include "core/failure_cause.h"
#include "tests/support/fake_tool.h"

#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

// Registering FailureCause as a metatype is what lets it serve as a column type in the QTest data
// tables below, read back with QFETCH.
Q_DECLARE_METATYPE(halvorn::FailureCause)

namespace {

// The first line and the end of a failed open, as esptool 5.3.1 prints them for `detail` and `hint`.
QString open_failure(const QString& port, const QString& detail, const QString& hint = {})
{
    // A single arg(port, detail) call fills %1 (used twice) and %2 together. The hint paragraph is
    // appended only when one is given. So open_failure("COM5", "x") ends with "(x)\n\n" and
    // nothing after it, which is the shape esptool prints when Windows gives no English hint.
    return QStringLiteral("esptool v5.3.1\nSerial port %1:\n\nA fatal error occurred: Could not open %1, the port is "
                          "busy or doesn't exist.\n(%2)\n\n")
               .arg(port, detail) +
        (hint.isEmpty() ? QString() : QStringLiteral("Hint: %1\n\n").arg(hint));
}

// This holds the same nine samples as fixtures_data's rows; cut_anywhere walks this list, so a new
// sample belongs in both places.
const char* const FIXTURES[] = {
    "esptool5/chip-id.out",
    "esptool5/write-flash.out",
    "esptool5/chip-id-no-board.out",
    "esptool5/chip-id-wrong-chip.out",
    "esptool5/chip-id-no-port.out",
    "esptool5/chip-id-port-busy.out",
    "esptool5/chip-id-permission.out",
    "esptool5/write-flash-connection-lost.out",
    "esptool4/chip-id-v5-command-line.out",
};

}  // namespace

// Each slot with a matching _data slot runs once per row of its table; the slots share no state.
class TestFailureCause : public QObject {
    Q_OBJECT

private slots:
    // "file" is a path under the fixture directory read by fixture(). "cause" and "named" are what
    // failure_in must report: the cause, and the text it names, such as the expected chip.
    void fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<FailureCause>("cause");
        QTest::addColumn<QString>("named");
        QTest::newRow("chip check") << "esptool5/chip-id.out" << FailureCause::none << "";
        QTest::newRow("write") << "esptool5/write-flash.out" << FailureCause::none << "";
        QTest::newRow("no board") << "esptool5/chip-id-no-board.out" << FailureCause::no_answer << "";
        // For a wrong chip, "named" carries the chip name failure_in pulls from the output.
        QTest::newRow("wrong chip") << "esptool5/chip-id-wrong-chip.out" << FailureCause::wrong_chip << "ESP32";
        QTest::newRow("no port") << "esptool5/chip-id-no-port.out" << FailureCause::port_missing << "";
        QTest::newRow("port busy") << "esptool5/chip-id-port-busy.out" << FailureCause::port_busy << "";
        QTest::newRow("permission") << "esptool5/chip-id-permission.out" << FailureCause::port_denied << "";
        QTest::newRow("connection lost") << "esptool5/write-flash-connection-lost.out" << FailureCause::connection_lost
                                         << "";
        // This is esptool 4 refusing a command written for esptool 5. Only the cause is filled
        // here; the name stays empty.
        QTest::newRow("esptool 4") << "esptool4/chip-id-v5-command-line.out" << FailureCause::tool_too_old << "";
    }

    // The file is read as UTF-8 before parsing, and the cause and the named text are checked
    // separately so a failure shows which one differs.
    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(FailureCause, cause);
        QFETCH(QString, named);
        const ToolFailure found = failure_in(QString::fromUtf8(fixture(file)));
        QCOMPARE(found.cause, cause);
        QCOMPARE(found.named, named);
    }

    // These rows are written inline, so they can cover wordings that no saved sample shows.
    void wordings_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<FailureCause>("cause");
        QTest::addColumn<QString>("named");
        // esptool 5.3.1's own source for a COM port another program holds, and one that is not there.
        QTest::newRow("Windows: busy")
            << open_failure("COM5", "could not open port 'COM5': PermissionError(13, 'Access is denied.', None, 5)",
                            "Check if the port is not used by another task")
            << FailureCause::port_busy << "";
        // Both Windows rows carry PermissionError or FileNotFoundError with a trailing Windows
        // code; the Russian rows below keep those parts and translate only the message.
        QTest::newRow("Windows: missing")
            << open_failure("COM5",
                            "could not open port 'COM5': FileNotFoundError(2, 'The system cannot find the file "
                            "specified.', None, 2)",
                            "Check if the port is correct and ESP connected")
            << FailureCause::port_missing << "";
        // Windows words its errors in its own language, and esptool's hints then don't come.
        QTest::newRow("Russian Windows: busy")
            << open_failure("COM5",
                            QString::fromUtf8("could not open port 'COM5': PermissionError(13, 'Отказано в доступе.', "
                                              "None, 5)"))
            << FailureCause::port_busy << "";
        // There is no hint and the message is localized, so port_missing must come from the
        // error's class and numbers rather than its English words.
        QTest::newRow("Russian Windows: missing")
            << open_failure("COM5",
                            QString::fromUtf8("could not open port 'COM5': FileNotFoundError(2, 'Не удается найти "
                                              "указанный файл.', None, 2)"))
            << FailureCause::port_missing << "";
        // Python quotes the message with double quotes when it holds an apostrophe, so the parse
        // must accept either quote around it.
        QTest::newRow("French Windows: busy, quoted apostrophe")
            << open_failure(
                   "COM5",
                   QString::fromUtf8("could not open port 'COM5': PermissionError(13, \"L'accès est refusé.\", "
                                     "None, 5)"))
            << FailureCause::port_busy << "";
        // Every "\n" becomes "\r\n", and the cause must stay port_busy.
        QTest::newRow("Windows line ends")
            << open_failure("COM5", "could not open port 'COM5': PermissionError(13, 'Access is denied.', None, 5)")
                   .replace("\n", "\r\n")
            << FailureCause::port_busy << "";
        // An open that fails for another reason is none of the three.
        QTest::newRow("Windows: device not functioning")
            << open_failure("COM5",
                            "could not open port 'COM5': PermissionError(13, 'A device attached to the system is not "
                            "functioning.', None, 31)")
            << FailureCause::none << "";
        // Above, Windows' PermissionError(13, ...) reads as busy when its last number is 5 and as
        // none when it is 31. On Linux, Errno 16 is the busy case, while Errno 13 with the dialout
        // hint below reads as denied.
        QTest::newRow("Linux: device busy")
            << open_failure("/dev/ttyUSB0",
                            "[Errno 16] could not open port /dev/ttyUSB0: [Errno 16] Device or resource busy: "
                            "'/dev/ttyUSB0'")
            << FailureCause::port_busy << "";
        QTest::newRow("Linux: older esptool's dialout hint")
            << open_failure("/dev/ttyUSB0",
                            "[Errno 13] could not open port /dev/ttyUSB0: [Errno 13] Permission denied: '/dev/ttyUSB0'",
                            "Try to add user into dialout group: sudo usermod -a -G dialout $USER")
            << FailureCause::port_denied << "";
        // A serial error after the port was open is a lost connection, whatever pySerial's numbers.
        QTest::newRow("Windows: write fails mid-flash")
            << "esptool v5.3.1\nWriting at 0x00018000 [=>   ]   8.2% 32768/400000 bytes... \r\nA serial exception "
               "error occurred: WriteFile failed (PermissionError(13, 'The device does not recognize the command.', "
               "None, 22))\nNote: This error originates from pySerial.\n"
            << FailureCause::connection_lost << "";
        // No version line is present, yet a serial exception alone is enough for connection_lost.
        QTest::newRow("Linux: device disconnected")
            << "A serial exception error occurred: device reports readiness to read but returned no data (device "
               "disconnected or multiple access on port?)\n"
            << FailureCause::connection_lost << "";
        // A chip found in the wrong boot mode counts as giving no answer.
        QTest::newRow("wrong boot mode")
            << "esptool v5.3.1\nConnecting......\nA fatal error occurred: Failed to connect to ESP32-S3: Wrong boot "
               "mode detected (0x13)! The chip needs to be in download mode.\n"
            << FailureCause::no_answer << "";
        // The esptool 4 version line outweighs the wrong-chip verdict: the cause is tool_too_old,
        // and the name is the version without its "v".
        QTest::newRow("esptool 4: wrong chip")
            << "esptool.py v4.7.0\nConnecting....\nA fatal error occurred: This chip is ESP32-C3 not ESP32-S3. Wrong "
               "--chip argument?\n"
            << FailureCause::tool_too_old << "4.7.0";
        // There is no version line here. The underscore spellings offered for --before mark the
        // tool as too old, so the name stays empty.
        QTest::newRow("esptool 4 bundled as esptool.exe")
            << "usage: esptool.exe [-h]\nesptool.exe: error: argument --before: invalid choice: 'default-reset' "
               "(choose from 'default_reset', 'usb_reset', 'no_reset', 'no_reset_no_sync')\n"
            << FailureCause::tool_too_old << "";
        // This older esptool rejects the hyphenated command name, offering only 'chip_id'.
        QTest::newRow("esptool 3 refusing the command")
            << "usage: esptool [-h]\nesptool.py: error: argument operation: invalid choice: 'chip-id' (choose from "
               "'load_ram', 'chip_id')\n"
            << FailureCause::tool_too_old << "";
        // The version is named with its "-dev" suffix kept.
        QTest::newRow("esptool 3 by its version line")
            << "esptool.py v3.3.4-dev\nSerial port COM5\nConnecting........\nA fatal error occurred: Failed to "
               "connect to ESP32-S3: No serial data received.\n"
            << FailureCause::tool_too_old << "3.3.4-dev";
        // Version 10 must count as new enough. Compared as text, "10" would sort before "5".
        QTest::newRow("esptool 10 is new enough") << "esptool v10.0.0\nA fatal error occurred: Failed to connect to "
                                                     "ESP32-S3: No serial data received.\n"
                                                  << FailureCause::no_answer << "";
        // esptool 5's own usage error is not one of the causes, so it must not be read as an older
        // tool.
        QTest::newRow("a usage error of esptool 5 itself")
            << "Usage: esptool [OPTIONS] COMMAND [ARGS]...\nTry 'esptool -h' for help.\n\nError: No such option: "
               "--fast\n"
            << FailureCause::none << "";
        // A fatal error with no known wording gives none rather than a guess.
        QTest::newRow("unknown fatal error") << "esptool v5.3.1\nA fatal error occurred: Packet content transfer "
                                                "stopped (received 8 bytes)\n"
                                             << FailureCause::none << "";
        // Empty output gives none and an empty name.
        QTest::newRow("nothing at all") << "" << FailureCause::none << "";
        // The verdict's own lines decide, not a word of them quoted elsewhere.
        QTest::newRow("a file named like a verdict") << "Writing 'Failed to connect to.bin' at 0x00010000...\n"
                                                     << FailureCause::none << "";
    }

    // These rows are parsed straight from the string, with no fixture file involved.
    void wordings()
    {
        QFETCH(QString, output);
        QFETCH(FailureCause, cause);
        QFETCH(QString, named);
        const ToolFailure found = failure_in(output);
        QCOMPARE(found.cause, cause);
        QCOMPARE(found.named, named);
    }

    // Scripts read these names. FailureCause::none maps to the empty string, and every other cause
    // to its enumerator's spelling.
    void names()
    {
        const QList<std::pair<FailureCause, QString>> all{
            {FailureCause::none, ""},
            {FailureCause::tool_too_old, "tool_too_old"},
            {FailureCause::port_busy, "port_busy"},
            {FailureCause::port_denied, "port_denied"},
            {FailureCause::port_missing, "port_missing"},
            {FailureCause::wrong_chip, "wrong_chip"},
            {FailureCause::no_answer, "no_answer"},
            {FailureCause::connection_lost, "connection_lost"},
        };
        // A failing comparison reports the first cause whose name differs.
        for (const auto& [cause, name] : all)
            QCOMPARE(cause_name(cause), name);
    }

    // Two checks: output split into two pieces must come back whole, and output fed one character
    // at a time must give the same verdict as the whole.
    void cut_anywhere()
    {
        for (const char* file : FIXTURES) {
            const QString output = QString::fromUtf8(fixture(QLatin1String(file)));
            const ToolFailure whole = failure_in(output);
            // The cut runs from 0 to size inclusive, so the first or the second piece is empty at
            // the ends. Requiring text() == output also requires every fixture to be small enough
            // for the tail to keep it whole.
            for (qsizetype cut = 0; cut <= output.size(); ++cut) {
                ToolOutputTail tail;
                tail.feed(QStringView(output).left(cut));
                tail.feed(QStringView(output).sliced(cut));
                QVERIFY2(tail.text() == output, qPrintable(QStringLiteral("%1 cut at %2").arg(file).arg(cut)));
            }
            // Feeding single characters crosses every boundary. Only the verdict is compared here,
            // not the text.
            ToolOutputTail tail;
            for (const QChar c : output)
                tail.feed(QStringView(&c, 1));
            QVERIFY2(failure_in(tail.text()) == whole, file);
        }
    }

    // The flood has no "\n", only "\r". Its 2000 entries of about 65 characters each run far past
    // what the tail keeps, so only a head and a tail of it can survive.
    void long_output()
    {
        // esptool 4's version line, a long write, and its verdict past the tail's start.
        const QString flood =
            QStringLiteral("Writing at 0x00010000 [=>   ]   7.0% 16384/233803 bytes... \r").repeated(2000);
        ToolOutputTail tail;
        tail.feed(QStringLiteral("esptool.py v4.12.0\nSerial port COM5\n"));
        // The 4093-character pieces do not line up with the entry length, so the piece boundaries
        // fall at shifting points within entries.
        for (qsizetype at = 0; at < flood.size(); at += 4093)
            tail.feed(QStringView(flood).mid(at, 4093));
        tail.feed(QStringLiteral("\nA serial exception error occurred: read failed: socket disconnected\n"));

        const QString kept = tail.text();
        // The kept text is bounded by two KEPT-sized parts plus a little slack: the first line
        // held as a head, and the latest output.
        QVERIFY2(kept.size() <= 2 * ToolOutputTail::KEPT + 100, qPrintable(QString::number(kept.size())));
        // The second line, "Serial port COM5", is dropped. What follows the version line must
        // begin at the start of a progress entry, not partway through one.
        QVERIFY(kept.startsWith(QStringLiteral("esptool.py v4.12.0\nWriting at ")));
        QVERIFY(kept.endsWith(QStringLiteral("socket disconnected\n")));
        // Keeping the first line is what lets the verdict be tool_too_old 4.12.0, although the
        // output itself ends in a lost connection.
        QCOMPARE(failure_in(kept), (ToolFailure{FailureCause::tool_too_old, QStringLiteral("4.12.0")}));
        // Output that never ends its first line is kept no larger, read whole at once.
        ToolOutputTail endless;
        // Here 8 * KEPT dots with no line end come in a single feed. The bound of 3 * KEPT + 1
        // checks that an unended first line is not kept whole as a head.
        endless.feed(QString(8 * ToolOutputTail::KEPT, QLatin1Char('.')) +
                     QStringLiteral("\nA serial exception error occurred: read failed: socket disconnected\n"));
        QVERIFY(endless.text().size() <= 3 * ToolOutputTail::KEPT + 1);
        // Even with the head cut short, the verdict at the end is still found.
        QCOMPARE(failure_in(endless.text()).cause, FailureCause::connection_lost);
        // Without the version line the verdict at the end is what is left.
        QCOMPARE(failure_in(QStringView(kept).sliced(kept.indexOf(QLatin1Char('\n')))).cause,
                 FailureCause::connection_lost);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which is enough because no widget is
// involved.
QTEST_GUILESS_MAIN(TestFailureCause)
#include "test_failure_cause.moc"
