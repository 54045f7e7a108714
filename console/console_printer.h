// SPDX-License-Identifier: MIT
// Everything the console program says, in lines or in JSON objects: the boards' output and ends,
// the summary, a refusal, a usage error, and the one builder of the JSON "outcome".
#pragma once

#include "console/board_report.h"
#include "console/console_output.h"
#include "console/run_tally.h"
#include "core/failure_cause.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdio>
#include <optional>

namespace halvorn {

struct UsageError;

// The run's last JSON object. `cause` null for an outcome that names no cause (--list-ports);
// `message` left out when empty, the counts when not given.
struct OutcomeFields {
    QString result;
    int exit_code = 0;  // the result's, from core/exit_codes' table (a run's: its boards' worst)
    std::optional<FailureCause> cause = FailureCause::none;
    QString chip;
    QString message;
    std::optional<std::pair<int, int>> passed_failed;
};
QJsonObject outcome_json(const OutcomeFields& fields);

class ConsolePrinter {
public:
    ConsolePrinter(OutputMode mode, const QString& lang, std::FILE* out = stdout, std::FILE* err = stderr);

    OutputMode mode() const { return _out.mode(); }
    ConsoleOutput& output() { return _out; }
    // From now on each line names its board.
    void name_boards() { _prefixed = true; }

    // One whole line of a board's tool; on a terminal the progress line stands for the tool's own
    // progress lines (`tool_progress`).
    void tool_line(const QString& port, const QString& line, bool tool_progress);
    void progress(const QString& port, double value);
    void status(const QString& port, const QString& text);
    void detected(const QString& port, const QString& device);
    // A board's end: its JSON object, then (after its report line is written) its line, with --wait
    // the counts and what to do.
    void board_object(const BoardEnd& end);
    void board_line(const BoardEnd& end, const RunTally& tally, bool wait);
    void report_failed(const QString& port, const QString& message);
    // A board's log that could not be written on: said once, the flash goes on.
    void log_failed(const QString& port, const QString& message);
    // The shared record's news (`kind` its JSON object's): behind, caught up, rows left in the spool.
    void record_news(const QString& kind, const QString& message);
    // A run refused before any board, said in one line and the outcome; returns its exit code.
    int refusal(Result result, const QString& message);
    int refusal(const Refusal& refusal, const QString& tool);
    // The production line's news.
    void waiting(const QString& version);
    void plug_waits(const QString& port);
    void plugged(const QString& port);
    void stopping();
    // What a stop kept from being shown of a board's tool output, in bytes.
    void unshown(const QString& port, qint64 bytes);
    // The table of several boards' ends, in the order they started.
    void summary(const QList<BoardEnd>& boards);
    // The counts line (when `counted`) and the run's outcome.
    void run_end(const RunTally& tally, bool counted);
    void flush() { _out.flush(); }

    static void usage_error(const UsageError& error, const QString& lang, bool json);

private:
    QString t(const char* key) const;
    QString counts(const RunTally& tally) const;
    QString result_text(Result verdict) const;
    QString board_port(const QString& port) const { return _prefixed ? port : QString(); }

    QString _lang;
    ConsoleOutput _out;
    bool _prefixed = false;
};

}  // namespace halvorn
