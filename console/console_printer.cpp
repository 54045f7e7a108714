// SPDX-License-Identifier: MIT
#include "console/console_printer.h"

#include "console/options.h"
#include "core/constants.h"
#include "core/tool_location.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace halvorn {
namespace {

// A cause's name or the chip that answered in JSON: null when there is none.
QJsonValue or_null(const QString& value) { return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value); }

// A box's title and text as one console line.
QString one_line(const QString& title, const QString& message)
{
    // simplified() turns newlines and runs of spaces in the message into single spaces, so a box
    // text of several lines prints as one; for example "Error" with "Port\n  busy" gives "Error:
    // Port busy". The title is kept as it is.
    return title + QStringLiteral(": ") + message.simplified();
}

}  // namespace

// "result" and "exit_code" are always present; "cause" and "chip" appear together only when
// `cause` holds a value (nullopt leaves both out), each null when its name is empty; "message"
// appears only when it is not empty, and the counts only when given.
QJsonObject outcome_json(const OutcomeFields& fields)
{
    QJsonObject value{{QStringLiteral("result"), fields.result}, {QStringLiteral("exit_code"), fields.exit_code}};
    if (fields.cause) {
        value.insert(QStringLiteral("cause"), or_null(cause_name(*fields.cause)));
        value.insert(QStringLiteral("chip"), or_null(fields.chip));
    }
    if (!fields.message.isEmpty())
        value.insert(QStringLiteral("message"), fields.message);
    if (fields.passed_failed) {
        value.insert(QStringLiteral("passed"), fields.passed_failed->first);
        value.insert(QStringLiteral("failed"), fields.passed_failed->second);
    }
    return value;
}

// `_prefixed` starts false, so no line carries its port until name_boards() is called.
ConsolePrinter::ConsolePrinter(OutputMode mode, const QString& lang, std::FILE* out, std::FILE* err)
    : _lang(lang), _out(mode, out, err)
{
}

// Looks the key up in the catalogue in this printer's language.
QString ConsolePrinter::t(const char* key) const { return text(_lang, QLatin1String(key)); }

QString ConsolePrinter::counts(const RunTally& tally) const
{
    // Fills the {passed} slot of the console_count text first, then {failed}, with the tally's
    // numbers.
    return fill(fill(t("console_count"), QStringLiteral("passed"), QString::number(tally.passed())),
                QStringLiteral("failed"), QString::number(tally.failed()));
}

QString ConsolePrinter::result_text(Result verdict) const
{
    // The catalogue key is built from the result's name, so each Result needs a "console_result_"
    // text of its own.
    return text(_lang, QStringLiteral("console_result_") + result_name(verdict));
}

void ConsolePrinter::tool_line(const QString& port, const QString& line, bool tool_progress)
{
    // Blank and whitespace-only tool lines are dropped in every mode, as an object and as text.
    if (line.trimmed().isEmpty())
        return;
    // Both calls are made whatever the mode: object() writes only in JSON mode and line() only
    // outside it, so exactly one of them shows.
    _out.object(QStringLiteral("log"), port, line);
    // On a terminal the redrawn progress line stands in for the tool's progress lines, so they are
    // not printed; piped, they are.
    if (_out.mode() == OutputMode::terminal && tool_progress)
        return;
    _out.line(board_port(port), line);
}

void ConsolePrinter::progress(const QString& port, double value)
{
    // Only JSON output comes from here; plain and terminal modes print nothing for a progress
    // value.
    _out.object(QStringLiteral("progress"), port, value);
}

void ConsolePrinter::status(const QString& port, const QString& text)
{
    _out.object(QStringLiteral("status"), port, text);
    _out.line(board_port(port), text);
}

void ConsolePrinter::detected(const QString& port, const QString& device)
{
    _out.object(QStringLiteral("detected"), port, device);
    // The JSON value is the device alone; the text fills its {port} slot with the device name.
    _out.line(board_port(port), fill(t("detected"), QStringLiteral("port"), device));
}

void ConsolePrinter::board_object(const BoardEnd& end)
{
    // Starts from the record's own JSON and adds the verdict's exit code, the seat (null when
    // empty) and the message flattened to one line; the object is keyed by the record's port even
    // when lines carry no prefix.
    QJsonObject value = record_json(end.record);
    value.insert(QStringLiteral("exit_code"), result_exit_code(end.verdict));
    value.insert(QStringLiteral("seat"), or_null(end.record.seat));
    value.insert(QStringLiteral("message"), end.outcome.message.simplified());
    _out.object(QStringLiteral("board"), end.record.port, value);
}

void ConsolePrinter::board_line(const BoardEnd& end, const RunTally& tally, bool wait)
{
    const BoardRecord& record = end.record;
    // Without --wait the board's end is its box text on one line, prefixed only when boards are
    // named.
    if (!wait) {
        _out.line(board_port(record.port), one_line(end.outcome.title, end.outcome.message));
        return;
    }
    const QStringList fields{
        result_text(end.verdict), shown_or_mark(record.mac), shown_or_mark(record.version),
        fill(t("console_seconds"), QStringLiteral("seconds"), QString::number(record.seconds, 'f', 1)), counts(tally)};
    // With --wait the line always carries the board's port, whether or not boards are named;
    // seconds are shown with one decimal, so 12.345 prints as "12.3".
    _out.line(record.port, fields.join(QStringLiteral("  ")));
    // What went wrong and what to do, where esptool told it: the operator acts on it before the next plug.
    if (end.outcome.cause != FailureCause::none)
        _out.line(record.port, end.outcome.message.simplified());
    // The running counts are sent as a JSON object only with --wait; the empty port makes the
    // object's port null.
    _out.object(QStringLiteral("count"), {},
                QJsonObject{{QStringLiteral("passed"), tally.passed()}, {QStringLiteral("failed"), tally.failed()}});
}

void ConsolePrinter::report_failed(const QString& port, const QString& message)
{
    // The error line carries no port prefix; the JSON object carries the port.
    _out.error_line(message);
    _out.object(QStringLiteral("report_failed"), port, message);
}

void ConsolePrinter::log_failed(const QString& port, const QString& message)
{
    // The "[port] " prefix is added only once boards are named, matching the form of the boards'
    // other lines.
    _out.error_line(board_port(port).isEmpty() ? message : QStringLiteral("[%1] %2").arg(port, message));
    _out.object(QStringLiteral("log_failed"), port, message);
}

void ConsolePrinter::record_news(const QString& kind, const QString& message)
{
    // Caught up is good news, told with the boards' lines; the rest is trouble, told as errors are.
    if (kind == QLatin1String("record_caught_up"))
        _out.line({}, message);
    else
        _out.error_line(message);
    // The JSON object's kind is the news kind itself, with no port.
    _out.object(kind, {}, message);
}

int ConsolePrinter::refusal(Result result, const QString& message)
{
    // The exit code comes from the result's entry in the exit-code table; the outcome names cause
    // none, has no chip and no counts.
    const int code = result_exit_code(result);
    _out.error_line(message);
    _out.object(QStringLiteral("outcome"), {},
                outcome_json({result_name(result), code, FailureCause::none, {}, message, {}}));
    return code;
}

int ConsolePrinter::refusal(const Refusal& refusal, const QString& tool)
{
    QString message = refusal.message;
    // Any other problem keeps the refusal's own message unchanged.
    if (refusal.problem == StartProblem::tool_missing) {
        // The window's text names the window's program; this one names itself.
        message = fill(fill(t(CONSOLE_ESPTOOL_MISSING), QStringLiteral("program"),
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                       QStringLiteral("path"), QDir::toNativeSeparators(tool));
    }
    // `this->` is needed because the parameter named `refusal` hides the member function of that
    // name.
    return this->refusal(verdict_of(refusal), one_line(refusal.title, message));
}

void ConsolePrinter::waiting(const QString& version)
{
    // The text line does not show the version; only the JSON object carries it.
    _out.line({}, t("console_waiting"));
    _out.object(QStringLiteral("waiting"), {}, shown_or_mark(version));
}

void ConsolePrinter::plug_waits(const QString& port)
{
    // The port is always the line's prefix here, whether or not boards are named, and it is also
    // the JSON value.
    _out.line(port, fill(t("console_plug_waits"), QStringLiteral("port"), port));
    _out.object(QStringLiteral("pending"), port, port);
}

void ConsolePrinter::plugged(const QString& port)
{
    _out.line(port, fill(t("console_plugged"), QStringLiteral("port"), port));
    _out.object(QStringLiteral("plugged"), port, port);
}

void ConsolePrinter::stopping()
{
    // The progress line is taken away first so the stopping line is not drawn over it; outside
    // terminal mode this call writes nothing.
    _out.progress({});
    _out.line({}, t("console_stopping"));
}

void ConsolePrinter::unshown(const QString& port, qint64 bytes)
{
    // The text gives kilobytes of 1000 bytes with one decimal, so 12345 bytes shows as "12.3"; the
    // JSON object keeps the exact byte count.
    _out.line(board_port(port),
              fill(t("console_unshown"), QStringLiteral("size"),
                   QString::number(static_cast<double>(bytes) / 1000.0, 'f', 1)));
    _out.object(QStringLiteral("unshown"), port, bytes);
}

void ConsolePrinter::summary(const QList<BoardEnd>& boards)
{
    // A header row first, then one row per board in the list's order; table() sizes each column to
    // its widest cell, headers included.
    QList<QStringList> rows{{t("console_column_port"), t("console_column_mac"), t("console_column_version"),
                             t("console_column_result"), t("console_column_seconds")}};
    for (const BoardEnd& board : boards)
        rows.append({board.record.port, shown_or_mark(board.record.mac), shown_or_mark(board.record.version),
                     result_text(board.verdict), QString::number(board.record.seconds, 'f', 1)});
    // An empty line sets the table apart from the boards' lines above it.
    _out.line({}, QString());
    _out.table(rows);
}

void ConsolePrinter::run_end(const RunTally& tally, bool counted)
{
    // The counts line is printed only when `counted`; the outcome object is always sent, with an
    // empty message (so left out) and the counts included.
    if (counted)
        _out.line({}, counts(tally));
    _out.object(QStringLiteral("outcome"), {},
                outcome_json({tally.result(),
                              tally.exit_code(),
                              tally.shared_cause(),
                              tally.shared_chip(),
                              {},
                              std::pair{tally.passed(), tally.failed()}}));
}

void ConsolePrinter::usage_error(const UsageError& error, const QString& lang, bool json)
{
    // A printer of its own, plain or JSON but never terminal, on the default stdout and stderr;
    // its output is flushed when it goes out of scope at the end of this function.
    ConsolePrinter printer(json ? OutputMode::json : OutputMode::plain, lang);
    const QString message = fill(text(lang, error.key), QStringLiteral("value"), error.value);
    // The message is prefixed with the program's name, and a hint line follows; in JSON mode these
    // error lines write nothing and the outcome object carries the message.
    printer._out.error_line(QStringLiteral("halvorn-flash: ") + message);
    printer._out.error_line(text(lang, QStringLiteral("usage_hint")));
    printer._out.object(
        QStringLiteral("outcome"), {},
        outcome_json(
            {result_name(Result::usage), result_exit_code(Result::usage), FailureCause::none, {}, message, {}}));
}

}  // namespace halvorn
