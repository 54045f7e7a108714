// SPDX-License-Identifier: MIT
// The parts of a console run that own their state, without a process: the tally, the printer and
// the production line.
//
// | case            | what it guards                                                              |
// |-----------------|-----------------------------------------------------------------------------|
// | verdicts        | every cause and kind to its result and exit code; a stop over all of them   |
// | tally           | counts, the shared cause and chip, the exit code and the run's result       |
// | printer_json    | a board's object, a refusal's and the run's outcome, each with its keys     |
// | printer_lines   | a board's end with and without --wait, the summary table, a refusal's line  |
// | production_line | the listing's pace; a plug on a busy port waits, then is ready once         |
#include "console/console_printer.h"
#include "console/production_line.h"
#include "console/run_tally.h"
#include "core/exit_codes.h"
#include "texts/catalogue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>

using namespace halvorn;

// Both enums go into data columns of verdicts, so each must be a registered metatype.
Q_DECLARE_METATYPE(halvorn::FailureCause)
Q_DECLARE_METATYPE(halvorn::OutcomeKind)

namespace {

// The message has a double space and a line break; the printer tests expect it as "What went
// wrong.", so the printer must collapse that whitespace.
Outcome outcome(OutcomeKind kind, FailureCause cause = FailureCause::none, const QString& chip = {})
{
    return {kind, Severity::error, "Title", "What  went\nwrong.", cause, chip, {}};
}

BoardEnd board_end(const QString& port, OutcomeKind kind, FailureCause cause = FailureCause::none)
{
    const Outcome end = outcome(kind, cause);
    // The verdict is taken with the second argument false, the same value that verdicts tests as
    // the case where no stop makes the result "stopped".
    const Result verdict = verdict_of(end, false);
    // The version is filled only for a success, so a failed board's summary row is expected to
    // show an em dash in the version column.
    BoardRecord record{QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
                       "host",
                       port,
                       "",
                       "7c:df:a1:e0:5a:10",
                       "ESP32-S3",
                       "v0.2",
                       "station_V1.4.2.zip",
                       "ab",
                       kind == OutcomeKind::success ? "V1.4.2" : "",
                       "5.3.1",
                       result_name(verdict),
                       cause,
                       41.7,
                       ""};
    return {record, verdict, end, false};
}

// What a printer wrote to its two streams.
class Captured {
public:
    // Temporary files stand in for stdout and stderr, so the printer writes through real FILE
    // streams and the test can read back what it wrote.
    Captured() : out(std::tmpfile()), err(std::tmpfile()) { }
    ~Captured()
    {
        std::fclose(out);
        std::fclose(err);
    }
    static QString read(std::FILE* file)
    {
        // Flushing first makes buffered writes reach the file, and rewinding reads it from the
        // start. The position is left at the end of the file afterwards.
        std::fflush(file);
        std::rewind(file);
        QByteArray bytes;
        char buffer[4096];
        // The loop stops at the first read that returns 0, at the end of the file.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, static_cast<qsizetype>(n));
        return QString::fromUtf8(bytes);
    }
    // The JSON objects written, their "value" each.
    QList<QJsonObject> objects(const QString& kind) const
    {
        QList<QJsonObject> found;
        // The JSON output is one object per line; a line that isn't JSON gives an empty object,
        // has no "kind" and is skipped.
        for (const QString& line : read(out).split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.value("kind").toString() == kind)
                found.append(object);
        }
        return found;
    }

    std::FILE* out;
    std::FILE* err;
};

}  // namespace

class TestRunParts : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<OutcomeKind>("kind");
        QTest::addColumn<FailureCause>("cause");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("code");
        QTest::newRow("success") << OutcomeKind::success << FailureCause::none << "success" << int(EXIT_OK);
        QTest::newRow("not found") << OutcomeKind::device_not_found << FailureCause::none << "device_not_found"
                                   << int(EXIT_DEVICE_NOT_FOUND);
        QTest::newRow("flash error") << OutcomeKind::flash_error << FailureCause::none << "flash_error"
                                     << int(EXIT_FLASH_ERROR);
        // The cause outweighs the kind: a tool_too_old cause on a device_not_found outcome is
        // expected to give its own result and the usage exit code.
        QTest::newRow("esptool too old in the check")
            << OutcomeKind::device_not_found << FailureCause::tool_too_old << "tool_too_old" << int(EXIT_USAGE);
        // A connection lost during the check counts as a flash error, not as a missing device.
        QTest::newRow("connection lost in the check")
            << OutcomeKind::device_not_found << FailureCause::connection_lost << "flash_error" << int(EXIT_FLASH_ERROR);
        QTest::newRow("port busy") << OutcomeKind::device_not_found << FailureCause::port_busy << "device_not_found"
                                   << int(EXIT_DEVICE_NOT_FOUND);
        // A wrong chip found during the write counts as device not found, even though the kind is
        // flash_error.
        QTest::newRow("wrong chip in the write")
            << OutcomeKind::flash_error << FailureCause::wrong_chip << "device_not_found" << int(EXIT_DEVICE_NOT_FOUND);
    }

    void verdicts()
    {
        QFETCH(OutcomeKind, kind);
        QFETCH(FailureCause, cause);
        QFETCH(QString, result);
        QFETCH(int, code);
        const Result verdict = verdict_of(outcome(kind, cause), false);
        QCOMPARE(QString(result_name(verdict)), result);
        QCOMPARE(result_exit_code(verdict), code);
        // With the second argument true, every kind and cause, success included, is expected to
        // give "stopped" and the flash error exit code.
        const Result stopped = verdict_of(outcome(kind, cause), true);
        QCOMPARE(QString(result_name(stopped)), QString("stopped"));
        QCOMPARE(result_exit_code(stopped), int(EXIT_FLASH_ERROR));
        // Every cause a failure names has its verdict, and its result a text in both languages.
        for (const FailureCause each : FAILURE_CAUSES) {
            // Even on a flash_error outcome no cause may give EXIT_OK, and each result name needs
            // a "console_result_" text in Russian and in English.
            const Result of_cause = verdict_of(outcome(OutcomeKind::flash_error, each), false);
            QVERIFY(result_exit_code(of_cause) != EXIT_OK);
            for (const QString& lang : {LANG_RU, LANG_EN})
                QVERIFY(!halvorn::text(lang, QStringLiteral("console_result_") + result_name(of_cause)).isEmpty());
        }
    }

    void tally_data()
    {
        // Each board: "kind:cause:chip", kind s(uccess), d(evice not found) or f(lash error).
        QTest::addColumn<QStringList>("boards");
        QTest::addColumn<QString>("after");  // "report_failed", "cut_short" or empty
        QTest::addColumn<int>("passed");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("result");
        // An empty run is expected to count as a success with exit code 0.
        QTest::newRow("nothing") << QStringList{} << "" << 0 << 0 << 0 << ""
                                 << ""
                                 << "success";
        QTest::newRow("all passed") << QStringList{"s::", "s::"} << "" << 2 << 0 << 0 << ""
                                    << ""
                                    << "success";
        // One board of each kind gives 1 passed and 2 failed; the run's code is the highest of the
        // boards' exit codes.
        QTest::newRow("highest code") << QStringList{"d::", "s::", "f::"} << "" << 1 << 2 << 3 << ""
                                      << ""
                                      << "failed";
        // A cause is shared only when every failed board names it; the passed board in between
        // doesn't break the sharing.
        QTest::newRow("one cause shared")
            << QStringList{"d:port_busy:", "s::", "d:port_busy:"} << "" << 1 << 2 << 2 << "port_busy"
            << ""
            << "failed";
        QTest::newRow("causes differ") << QStringList{"d:port_busy:", "d:no_answer:"} << "" << 0 << 2 << 2 << ""
                                       << ""
                                       << "failed";
        // A failure with no cause beside one with a cause leaves no shared cause.
        QTest::newRow("a cause and none") << QStringList{"d:port_busy:", "d::"} << "" << 0 << 2 << 2 << ""
                                          << ""
                                          << "failed";
        // The chip is shared the same way as the cause: one chip on every failure is named, and
        // two different chips name none.
        QTest::newRow("one chip") << QStringList{"d:wrong_chip:ESP32", "d:wrong_chip:ESP32"} << "" << 0 << 2 << 2
                                  << "wrong_chip"
                                  << "ESP32"
                                  << "failed";
        QTest::newRow("two chips") << QStringList{"d:wrong_chip:ESP32", "d:wrong_chip:ESP32-C3"} << "" << 0 << 2 << 2
                                   << ""
                                   << ""
                                   << "failed";
        // A report failure after a passed board keeps the counts but sets code 6 and the result
        // "report_failed".
        QTest::newRow("report failed") << QStringList{"s::"} << "report_failed" << 1 << 0 << 6 << ""
                                       << ""
                                       << "report_failed";
        // Cutting the run short is expected to give code 130 and the result "stopped", whatever
        // the boards did.
        QTest::newRow("cut short") << QStringList{"s::", "f::"} << "cut_short" << 1 << 1 << 130 << ""
                                   << ""
                                   << "stopped";
    }

    void tally()
    {
        QFETCH(QStringList, boards);
        QFETCH(QString, after);
        RunTally tally;
        for (const QString& board : boards) {
            // "s::" splits into three parts with an empty cause and chip, so parts[2] is always
            // there.
            const QStringList parts = board.split(':');
            const OutcomeKind kind = parts[0] == "s" ? OutcomeKind::success
                : parts[0] == "d"                    ? OutcomeKind::device_not_found
                                                     : OutcomeKind::flash_error;
            FailureCause cause = FailureCause::none;
            // The cause is found by its name; an empty or unknown name leaves FailureCause::none.
            for (const FailureCause each : FAILURE_CAUSES) {
                if (cause_name(each) == parts[1])
                    cause = each;
            }
            const Outcome end = outcome(kind, cause, parts[2]);
            tally.add(verdict_of(end, false), end);
        }
        if (after == "report_failed")
            tally.report_failed();
        else if (after == "cut_short")
            tally.cut_short();
        // QTEST compares each value with the column of that name in the current data row.
        QTEST(tally.passed(), "passed");
        QTEST(tally.failed(), "failed");
        QTEST(tally.exit_code(), "code");
        QTEST(cause_name(tally.shared_cause()), "cause");
        QTEST(tally.shared_chip(), "chip");
        QTEST(tally.result(), "result");
    }

    void printer_json()
    {
        Captured captured;
        {
            // The printer lives in an inner block, so it is destroyed before the streams are read
            // and anything it holds back is written by then.
            ConsolePrinter print(OutputMode::json, LANG_EN, captured.out, captured.err);
            RunTally tally;
            const BoardEnd end = board_end("COM5", OutcomeKind::device_not_found, FailureCause::port_busy);
            tally.add(end.verdict, end.outcome);
            print.board_object(end);
            // Only one "board" object is expected, so board_line adds no second board object in
            // JSON mode.
            print.board_line(end, tally, false);
            print.refusal(Result::package_refused, "Bad package.");
            print.run_end(tally, true);
            print.flush();
        }
        const QList<QJsonObject> boards = captured.objects("board");
        QCOMPARE(boards.size(), 1);
        // The port sits at the top level of each line, and the board's fields sit under "value".
        const QJsonObject board = boards[0].value("value").toObject();
        QCOMPARE(boards[0].value("port").toString(), QString("COM5"));
        QCOMPARE(board.value("exit_code").toInt(), int(EXIT_DEVICE_NOT_FOUND));
        QCOMPARE(board.value("message").toString(), QString("What went wrong."));
        QCOMPARE(board.value("cause").toString(), QString("port_busy"));
        QCOMPARE(board.value("result").toString(), QString("device_not_found"));
        QVERIFY(board.value("sha256").isString());

        const QList<QJsonObject> outcomes = captured.objects("outcome");
        QCOMPARE(outcomes.size(), 2);
        const QJsonObject refused = outcomes[0].value("value").toObject();
        // QJsonObject::keys() is sorted, so the comparison checks the exact set of keys. A refusal
        // has them all, with cause and chip null.
        QCOMPARE(QStringList(refused.keys()), (QStringList{"cause", "chip", "exit_code", "message", "result"}));
        QVERIFY(refused.value("cause").isNull() && refused.value("chip").isNull());
        QCOMPARE(refused.value("result").toString(), QString("package_refused"));
        const QJsonObject ended = outcomes[1].value("value").toObject();
        // The run's outcome adds the passed and failed counts to the refusal's keys.
        QCOMPARE(QStringList(ended.keys()), (QStringList{"cause", "chip", "exit_code", "failed", "passed", "result"}));
        QCOMPARE(ended.value("cause").toString(), QString("port_busy"));
        QCOMPARE(ended.value("result").toString(), QString("failed"));
        QCOMPARE(ended.value("failed").toInt(), 1);
        // In JSON the lines are objects, and standard error stays quiet.
        QCOMPARE(Captured::read(captured.err), QString());

        // The ports' listing names no cause.
        const QJsonObject listed = outcome_json({"success", 0, std::nullopt, {}, {}, {}});
        // With no cause given, the listing's outcome carries only exit_code and result, not null
        // cause and chip keys.
        QCOMPARE(QStringList(listed.keys()), (QStringList{"exit_code", "result"}));
    }

    void printer_lines()
    {
        Captured captured;
        {
            // In plain mode the board lines and the summary go to standard output, and only the
            // refusal goes to standard error.
            ConsolePrinter print(OutputMode::plain, LANG_EN, captured.out, captured.err);
            RunTally tally;
            const BoardEnd passed = board_end("COM5", OutcomeKind::success);
            const BoardEnd failed = board_end("COM7", OutcomeKind::device_not_found, FailureCause::port_busy);
            tally.add(passed.verdict, passed.outcome);
            print.board_object(passed);
            print.board_line(passed, tally, false);
            tally.add(failed.verdict, failed.outcome);
            print.board_object(failed);
            // With the third argument true the expected line carries the port in brackets and the
            // running counts, and the message follows on its own line; with false, for COM5, only
            // "Title: message" is expected.
            print.board_line(failed, tally, true);
            print.summary({passed, failed});
            print.run_end(tally, true);
            print.refusal(Result::report_failed, "No report.");
            print.flush();
        }
        const QStringList lines = Captured::read(captured.out).split('\n');
        QCOMPARE(lines.value(0), QString("Title: What went wrong."));
        QCOMPARE(lines.value(1),
                 QString("[COM7] device not found  7c:df:a1:e0:5a:10  \u2014  41.7 s  Passed: 1, failed: 1"));
        QCOMPARE(lines.value(2), QString("[COM7] What went wrong."));
        QCOMPARE(lines.value(3), QString());
        QVERIFY2(lines.value(5).startsWith("COM5  7c:df:a1:e0:5a:10  V1.4.2   success"), qPrintable(lines.value(5)));
        QVERIFY2(lines.value(6).startsWith("COM7  7c:df:a1:e0:5a:10  \u2014        device not found"),
                 qPrintable(lines.value(6)));
        QCOMPARE(lines.value(7), QString("Passed: 1, failed: 1"));
        // The refusal goes to standard error as its bare message and a line feed.
        QCOMPARE(Captured::read(captured.err), QString("No report.\n"));
    }

    void production_line()
    {
        ProductionLine line;
        // The first call is due at once; the next is due only a full LISTING_MS after that, not
        // one millisecond before.
        QVERIFY(line.listing_due(0));
        QVERIFY(!line.listing_due(ProductionLine::LISTING_MS - 1));
        QVERIFY(line.listing_due(ProductionLine::LISTING_MS));

        // Only the record with 0x303A in its last field is expected as a board; the other port is
        // never waiting or ready.
        const PortRecord board{"COM5", {}, {}, {}, 0x303A};
        const PortRecord other{"COM1", {}, {}, {}, 0x1234};
        bool busy = true;
        const auto is_busy = [&](const QString&) { return busy; };
        // While its port is busy the new plug waits and is not ready.
        ProductionLine::Plugs plugs = line.update(QList<PortRecord>{other, board}, 0, is_busy);
        QCOMPARE(plugs.waiting, QStringList{"COM5"});
        QCOMPARE(plugs.ready, QStringList{});
        // With no listing at this step, the waiting plug is not made ready.
        plugs = line.update(std::nullopt, 500, is_busy);  // no listing: nothing changes
        QCOMPARE(plugs.ready, QStringList{});
        busy = false;
        // Once the port is free the plug moves from waiting to ready, exactly once.
        plugs = line.update(QList<PortRecord>{other, board}, 1000, is_busy);
        QCOMPARE(plugs.waiting, QStringList{});
        QCOMPARE(plugs.ready, QStringList{"COM5"});
        // The same plug, listed again: not flashed again.
        plugs = line.update(QList<PortRecord>{board}, 1500, is_busy);
        QCOMPARE(plugs.ready, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestRunParts)
#include "test_run_parts.moc"
