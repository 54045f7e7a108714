#include "console/board_run.h"

#include "core/tool_lines.h"
#include "texts/catalogue.h"

#include <system_error>
#include <utility>

namespace halvorn {

void RateMeter::feed(qint64 bytes_done, qint64 now_ms)
{
    if (bytes_done < _current)
        _finished += _current;
    _current = bytes_done;
    if (_first_total < 0) {
        _first_total = _finished + _current;
        _first_ms = now_ms;
    }
    _last_ms = now_ms;
}

std::optional<double> RateMeter::bytes_per_second() const
{
    if (_first_total < 0 || _last_ms <= _first_ms)
        return std::nullopt;
    return static_cast<double>(_finished + _current - _first_total) * 1000.0 /
        static_cast<double>(_last_ms - _first_ms);
}

QStringList LineSplitter::feed(QStringView text)
{
    // Only the new text is searched for line feeds: the unfinished line is never looked at again.
    QStringList whole;
    qsizetype start = 0;
    for (qsizetype end = text.indexOf(QLatin1Char('\n')); end >= 0; end = text.indexOf(QLatin1Char('\n'), start)) {
        add(text.sliced(start, end - start), whole);
        whole.append(std::exchange(_partial, QString()));
        start = end + 1;
    }
    add(text.sliced(start), whole);
    return whole;
}

void LineSplitter::add(QStringView piece, QStringList& whole)
{
    while (_partial.size() + piece.size() > LINE_LIMIT) {
        qsizetype room = LINE_LIMIT - _partial.size();
        // A surrogate pair stays in one piece.
        if (room > 0 && piece[room - 1].isHighSurrogate())
            --room;
        _partial += piece.first(room);
        whole.append(std::exchange(_partial, QString()));
        piece = piece.sliced(room);
    }
    _partial += piece;
}

QStringList LineSplitter::finish()
{
    QStringList rest;
    if (!_partial.isEmpty())
        rest.append(_partial);
    _partial.clear();
    return rest;
}

BoardRun::BoardRun(const QString& port, const QString& zip, const QString& lang, const QString& tool,
                   const PackageRead& checked)
    : _request{port, zip, lang, tool}, _checked(checked)
{
    _job.hold_at(QUEUE_LIMIT);
}

void BoardRun::start()
{
    _clock.start();
    if (!_log_dir.isEmpty())
        _log = std::make_unique<BoardLog>(_log_dir, port(), QDateTime::currentDateTimeUtc(), _request.lang);
    try {
        _job.start(_request);
    } catch (const std::system_error& failure) {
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
    for (int taken = 0; taken < limit; ++taken) {
        std::optional<UiMessage> message = _job.queue().try_take();
        if (!message)
            return {};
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
            return {false, std::move(message)};
        }
    }
    return {true, std::nullopt};
}

const BoardEnd& BoardRun::finish(const UiMessage& final_message, const Outcome& outcome, bool stopped,
                                 const QString& host, const QString& package_name)
{
    _job.join();
    const ToolFacts& facts = final_message.facts();
    const Verdict verdict = verdict_of(outcome, stopped);
    BoardRecord record{QDateTime::currentDateTimeUtc(),
                       host,
                       port(),
                       seat(),
                       facts.mac,
                       facts.chip,
                       facts.revision,
                       package_name,
                       package().sha256,
                       package().version,
                       facts.esptool,
                       QLatin1String(verdict.name),
                       outcome.cause,
                       static_cast<double>(_clock.elapsed()) / 1000.0,
                       {}};
    if (_log) {
        _log->write(outcome.title + QStringLiteral(": ") + outcome.message.simplified());
        _log->finish(facts.mac);
        record.log = _log->name();
        if (!_log->error().isEmpty())
            record.log += QStringLiteral(" (incomplete)");
    }
    _end = BoardEnd{std::move(record), verdict, outcome, stopped};
    return *_end;
}

}  // namespace halvorn
