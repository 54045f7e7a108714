// SPDX-License-Identifier: MIT
#include "console/board_run.h"

#include "core/tool_lines.h"
#include "texts/catalogue.h"

#include <system_error>
#include <utility>

namespace halvorn {

// The request is built from the first four arguments. `checked`, `package` and `seat` are kept
// beside it, so a board with no answering chip can still be recorded.
BoardRun::BoardRun(const QString& port, const QString& zip, const QString& lang, const QString& tool,
                   const PackageRead& checked, std::shared_ptr<const PackageBytes> package, std::optional<QString> seat)
    : _request{port, zip, lang, tool}, _checked(checked), _seat(std::move(seat))
{
    _request.package = std::move(package);
    _job.hold_at(QUEUE_LIMIT);
}

void BoardRun::start()
{
    // Started before the log and the job, so the seconds in finish cover the whole run, a failed
    // start too: 12345 ms elapsed is recorded as 12.345.
    _clock.start();
    // Only a directory given through log_to before start gets a log; a later log_to has no effect
    // on this run.
    if (!_log_dir.isEmpty())
        _log = std::make_unique<BoardLog>(_log_dir, port(), QDateTime::currentDateTimeUtc(), _request.lang);
    try {
        _job.start(_request);
    } catch (const std::system_error& failure) {
        // A thread that can't start still ends through the queue: take_messages hands this error
        // back as the final message, as for any other end.
        _job.queue().put(
            UiMessageKind::error,
            QStringLiteral("Could not start the flash job: %1").arg(QString::fromLocal8Bit(failure.what())));
    }
}

void BoardRun::log_line(const QString& line)
{
    if (_log)
        _log->write(line);
}

std::optional<QString> BoardRun::log_failure()
{
    // Nothing without a log, without a write error, or once the error has been handed out.
    if (!_log || _log->error().isEmpty() || _log_failure_said)
        return std::nullopt;
    _log_failure_said = true;
    return _log->error();
}

void BoardRun::stop()
{
    // The stop is honoured at once, however far the console is behind the tool: what is not shown yet
    // is only counted, the line in the making too.
    _stopping = true;
    // Counted in UTF-8 bytes, so "é" adds 2 to the unshown count.
    for (const QString& line : _lines.finish())
        _unshown += line.toUtf8().size();
    _job.stop();
}

void BoardRun::show_lines(ConsolePrinter& print, const QStringList& lines, qint64 now_ms)
{
    for (const QString& line : lines) {
        if (const auto bytes = bytes_done_in(line))
            _rate.feed(*bytes, now_ms);
        print.tool_line(port(), line, is_tool_progress(line));
    }
}

BoardRun::Taken BoardRun::take_messages(int limit, ConsolePrinter& print, qint64 now_ms)
{
    // `limit` counts messages, not lines: one output message may carry many lines.
    for (int taken = 0; taken < limit; ++taken) {
        std::optional<UiMessage> message = _job.queue().try_take();
        // Queue empty for now: `more` false and no final message.
        if (!message)
            return {};
        // The log gets the raw output even during a stop, before the filter below.
        if (_log && message->kind == UiMessageKind::log)
            _log->write(message->text, false);
        if (_stopping && (message->kind == UiMessageKind::log || message->kind == UiMessageKind::progress)) {
            if (message->kind == UiMessageKind::log)
                _unshown += message->text.toUtf8().size();
            continue;
        }
        // Any message but output and progress comes after a tool's run has ended: the run's last
        // line, with no line feed of its own, goes before it.
        if (message->kind != UiMessageKind::log && message->kind != UiMessageKind::progress)
            show_lines(print, _lines.finish(), now_ms);
        switch (message->kind) {
        case UiMessageKind::log:
            // Only whole lines come back; a partial one waits in _lines for more text or for
            // finish.
            show_lines(print, _lines.feed(message->text), now_ms);
            break;
        case UiMessageKind::progress:
            _progress = message->number;
            print.progress(port(), message->number);
            break;
        case UiMessageKind::status:
            print.status(port(), message->text);
            log_line(message->text);
            break;
        case UiMessageKind::detected:
            _detected = true;
            print.detected(port(), message->text);
            log_line(fill(text(_request.lang, QStringLiteral("detected")), QStringLiteral("port"), message->text));
            break;
        case UiMessageKind::device_error:
        case UiMessageKind::success:
        case UiMessageKind::error:
        case UiMessageKind::stopped:
            // Ends the turn with `more` false; anything queued after the final message is left
            // untaken.
            return {false, std::move(message)};
        }
    }
    // The limit was reached with messages possibly still waiting: the caller should come back
    // soon.
    return {true, std::nullopt};
}

const BoardEnd& BoardRun::finish(const UiMessage& final_message, const Outcome& outcome, bool stopped,
                                 const QString& host, const QString& package_name)
{
    // Joined first, so the job's thread has ended before its facts and package are read.
    _job.join();
    const ToolFacts& facts = final_message.facts();
    const Result verdict = verdict_of(outcome, stopped);
    BoardRecord record{QDateTime::currentDateTimeUtc(),
                       host,
                       port(),
                       seat().value_or(QString()),
                       facts.mac,
                       facts.chip,
                       facts.revision,
                       package_name,
                       package().sha256,
                       package().version,
                       facts.esptool,
                       result_name(verdict),
                       outcome.cause,
                       static_cast<double>(_clock.elapsed()) / 1000.0,
                       {}};
    if (_log) {
        _log->write(outcome.title + QStringLiteral(": ") + outcome.message.simplified());
        _log->finish(facts.mac);
        record.log = _log->name();
        // The log's name still goes in the record, marked when a write to it failed.
        if (!_log->error().isEmpty())
            record.log += QStringLiteral(" (incomplete)");
    }
    // From here end() is set, and drain_boards skips this board.
    _end = BoardEnd{std::move(record), verdict, outcome, stopped};
    return *_end;
}

}  // namespace halvorn
