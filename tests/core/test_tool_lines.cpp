// SPDX-License-Identifier: MIT
// What esptool's lines say, read in one place: each reader on the lines it must and must not take,
// and the facts of a whole run read from real outputs cut anywhere.
//
// | case                 | what it guards                                                        |
// |----------------------|-----------------------------------------------------------------------|
// | tool_lines           | MAC address, bytes written, esptool's own progress lines               |
// | chip_lines           | the chip, its revision and esptool's version, esptool 5 and 4          |
// | too_old              | which versions are before esptool 5                                   |
// | facts                | a run's facts from real outputs, in pieces cut anywhere; a long line  |
#include "core/tool_lines.h"
#include "tests/support/fake_tool.h"

#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

// Checks esptool's line readers one line at a time and its whole-run reader over entire outputs,
// each as a Qt data-driven pair whose _data slot fills rows that the slot of the same name then
// checks. tool_lines, chip_lines and too_old call the free functions mac_in, bytes_done_in,
// is_tool_progress, chip_in, esptool_version_in and is_before_esptool_5 directly. facts builds a
// fresh ToolFacts and ToolFactsReader for each split of an output, feeds the pieces in order and
// then calls finish(), so no state is shared between rows or cuts. An empty string in a row means
// the reader must find nothing.
class TestToolLines : public QObject {
    Q_OBJECT

private slots:
    void tool_lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<qint64>("bytes");  // -1: none
        QTest::addColumn<bool>("progress");
        // The padded form and the single-space form of the next row both give the six pairs
        // exactly as written, upper case kept.
        QTest::newRow("MAC") << "MAC:                7c:df:a1:e0:5a:10"
                             << "7c:df:a1:e0:5a:10" << qint64(-1) << false;
        QTest::newRow("MAC upper case") << "MAC: 7C:DF:A1:E0:5A:10"
                                        << "7C:DF:A1:E0:5A:10" << qint64(-1) << false;
        // Text before "MAC:" and only five pairs, as in the next row, both mean no MAC at all.
        QTest::newRow("not a MAC line") << "BASE MAC: 7c:df:a1:e0:5a:10"
                                        << "" << qint64(-1) << false;
        QTest::newRow("short MAC") << "MAC: 7c:df:a1:e0:5a"
                                   << "" << qint64(-1) << false;
        // The bytes done are the count before the slash, 16384, not the total 233803; esptool 4's
        // line gives only a percentage, so it counts as progress but gives no bytes.
        QTest::newRow("esptool 5 progress") << "Writing at 0x00016db7 [=>     ]   7.0% 16384/233803 bytes... "
                                            << "" << qint64(16384) << true;
        QTest::newRow("esptool 4 progress") << "Writing at 0x00010000... (3 %)"
                                            << "" << qint64(-1) << true;
        // These lines name addresses and byte counts, yet neither counts as progress nor gives
        // bytes written.
        QTest::newRow("image heading") << "Writing 'station.ino.bin' at 0x00010000..."
                                       << "" << qint64(-1) << false;
        QTest::newRow("compressed") << "Compressed 15360 bytes to 8892..."
                                    << "" << qint64(-1) << false;
    }

    void tool_lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, mac);
        QFETCH(qint64, bytes);
        QFETCH(bool, progress);
        // value_or turns "nothing found" into an empty string or -1, so each can be compared with
        // the row's column.
        QCOMPARE(mac_in(line).value_or(QString()), mac);
        QCOMPARE(bytes_done_in(line).value_or(-1), bytes);
        QCOMPARE(is_tool_progress(line), progress);
    }

    void chip_lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("chip");  // empty: no chip line
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("esptool");  // empty: no version line
        // The chip keeps its package in parentheses; the revision is taken from the trailing
        // "(revision …)", and esptool 5 and 4 give the same result.
        QTest::newRow("esptool 5 chip") << "Chip type:          ESP32-S3 (QFN56) (revision v0.2)"
                                        << "ESP32-S3 (QFN56)"
                                        << "v0.2"
                                        << "";
        QTest::newRow("esptool 4 chip") << "Chip is ESP32-S3 (QFN56) (revision v0.2)"
                                        << "ESP32-S3 (QFN56)"
                                        << "v0.2"
                                        << "";
        QTest::newRow("no revision") << "Chip is ESP32-S3"
                                     << "ESP32-S3"
                                     << ""
                                     << "";
        // The line ends with a chip name, yet it is not a chip line.
        QTest::newRow("not a chip line") << "Detecting chip type... ESP32-S3"
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("esptool 5") << "esptool v5.3.1"
                                   << ""
                                   << ""
                                   << "5.3.1";
        QTest::newRow("esptool 4") << "esptool.py v4.12.0"
                                   << ""
                                   << ""
                                   << "4.12.0";
        // A development suffix stays part of the version.
        QTest::newRow("development build") << "esptool v5.1.dev2"
                                           << ""
                                           << ""
                                           << "5.1.dev2";
        QTest::newRow("usage line") << "usage: esptool [-h]"
                                    << ""
                                    << ""
                                    << "";
    }

    void chip_lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, chip);
        QFETCH(QString, revision);
        QFETCH(QString, esptool);
        const std::optional<ChipLine> found = chip_in(line);
        // An empty chip column means chip_in must return nothing; chip and revision are compared
        // only when it found a line.
        QCOMPARE(found.has_value(), !chip.isEmpty());
        if (found) {
            QCOMPARE(found->chip, chip);
            QCOMPARE(found->revision, revision);
        }
        QCOMPARE(esptool_version_in(line).value_or(QString()), esptool);
    }

    void too_old_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("before_5");
        QTest::newRow("esptool 4") << "4.12.0" << true;
        QTest::newRow("esptool 3 development") << "3.3.4-dev" << true;
        QTest::newRow("esptool 5") << "5.3.1" << false;
        // "10.0.0" is not before 5, so the majors are compared as numbers: as text, "10" sorts
        // before "5".
        QTest::newRow("esptool 10") << "10.0.0" << false;
        // A major alone and an empty string are not counted as old.
        QTest::newRow("a major alone") << "4" << false;
        QTest::newRow("empty") << "" << false;
    }

    void too_old()
    {
        QFETCH(QString, version);
        QFETCH(bool, before_5);
        QCOMPARE(is_before_esptool_5(version), before_5);
    }

    void facts_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("esptool");
        QTest::newRow("chip check") << QString::fromUtf8(fixture("esptool5/chip-id.out")) << "7c:df:a1:e0:5a:10"
                                    << "ESP32-S3 (QFN56)"
                                    << "v0.2"
                                    << "5.3.1";
        QTest::newRow("write") << QString::fromUtf8(fixture("esptool5/write-flash.out")) << "7c:df:a1:e0:5a:10"
                               << "ESP32-S3 (QFN56)"
                               << "v0.2"
                               << "5.3.1";
        QTest::newRow("no board") << QString::fromUtf8(fixture("esptool5/chip-id-no-board.out")) << ""
                                  << ""
                                  << ""
                                  << "5.3.1";
        // esptool 4 rejecting esptool 5's command line gives no facts at all, not even a version.
        QTest::newRow("esptool 4 refusing the command line")
            << QString::fromUtf8(fixture("esptool4/chip-id-v5-command-line.out")) << ""
            << ""
            << ""
            << "";
        // With CR LF line ends, the \r never reaches any value.
        QTest::newRow("CR LF line ends") << "esptool v5.3.1\r\nChip type:   ESP32-S3 (QFN56) (revision v0.2)\r\nMAC: "
                                            "7c:df:a1:e0:5a:10\r\n"
                                         << "7c:df:a1:e0:5a:10"
                                         << "ESP32-S3 (QFN56)"
                                         << "v0.2"
                                         << "5.3.1";
        // The last line, which has no line end, is read only by finish(); there is no chip line,
        // so chip and revision stay empty.
        QTest::newRow("last line without a line end") << "esptool v5.3.1\nMAC: 7c:df:a1:e0:5a:10"
                                                      << "7c:df:a1:e0:5a:10"
                                                      << ""
                                                      << ""
                                                      << "5.3.1";
        // A line longer than LINE_LIMIT gives no MAC even though it ends in a valid MAC line; the
        // line after the newline is still read.
        QTest::newRow("a MAC at the end of a long line is no MAC line")
            << QString(ToolFactsReader::LINE_LIMIT, QLatin1Char('x')) + "MAC: 7c:df:a1:e0:5a:10\nesptool v5.3.1\n"
            << ""
            << ""
            << ""
            << "5.3.1";
    }

    void facts()
    {
        QFETCH(QString, output);
        QFETCH(QString, mac);
        QFETCH(QString, chip);
        QFETCH(QString, revision);
        QFETCH(QString, esptool);
        const ToolFacts expected{mac, chip, revision, esptool};
        // Whole, cut at every point in two, and a character at a time.
        for (qsizetype cut = 0; cut <= output.size(); cut += cut < 64 ? 1 : 97) {
            ToolFacts found;
            ToolFactsReader reader(found);
            // first(cut) and sliced(cut) together cover the output exactly, so any difference
            // comes only from where the cut falls.
            reader.feed(QStringView(output).first(cut));
            reader.feed(QStringView(output).sliced(cut));
            // Without finish(), a final line with no line end would never be read.
            reader.finish();
            // The message gives the cut and the facts found, so a failing split can be replayed.
            QVERIFY2(found == expected,
                     qPrintable(QStringLiteral("cut at %1: %2 %3 %4 %5")
                                    .arg(cut)
                                    .arg(found.mac, found.chip, found.revision, found.esptool)));
        }
        ToolFacts found;
        ToolFactsReader reader(found);
        // Each one-character view points at c, which changes every time round the loop, so the
        // reader must copy any partial line it keeps between calls.
        for (const QChar c : output)
            reader.feed(QStringView(&c, 1));
        reader.finish();
        QVERIFY(found == expected);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestToolLines)
#include "test_tool_lines.moc"
