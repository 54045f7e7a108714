#include "console/board_run.h"

#include <QRegularExpression>

#include <system_error>

namespace halvorn {

std::optional<QString> mac_in(QStringView line)
{
    static const QRegularExpression form(QStringLiteral(R"(^MAC:\s+([0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5})\s*$)"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

std::optional<qint64> bytes_done_in(QStringView line)
{
    static const QRegularExpression form(QStringLiteral(R"((\d+)/\d+ bytes)"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? std::optional<qint64>(match.captured(1).toLongLong()) : std::nullopt;
}

bool is_tool_progress(QStringView line)
{
    static const QRegularExpression form(QStringLiteral(R"(^Writing at 0x[0-9A-Fa-f]+.*\d(?:\.\d+)? ?%)"));
    return form.match(line).hasMatch();
}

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

QStringList LineSplitter::feed(const QString& text)
{
    _partial += text;
    QStringList whole = _partial.split(QLatin1Char('\n'));
    _partial = whole.takeLast();
    return whole;
}

QStringList LineSplitter::finish()
{
    QStringList rest;
    if (!_partial.isEmpty())
        rest.append(_partial);
    _partial.clear();
    return rest;
}

BoardRun::BoardRun(const QString& port, const QString& zip, const QString& lang, const QString& tool)
    : _request{port, zip, lang, tool, &_stop}
{
}

BoardRun::~BoardRun()
{
    stop();
    if (_thread.joinable())
        _thread.join();
}

void BoardRun::start()
{
    _clock.start();
    try {
        _thread = std::thread([this] { _flash_worker(_request, _queue); });
    } catch (const std::system_error& failure) {
        _queue.put(UiMessageKind::error,
                   QStringLiteral("Could not start the flash job: %1").arg(QString::fromLocal8Bit(failure.what())));
    }
}

void BoardRun::stop() { _stop = true; }

std::optional<UiMessage> BoardRun::take() { return _queue.try_take(); }

void BoardRun::note(QStringView line, qint64 now_ms)
{
    if (const auto mac = mac_in(line))
        _mac = *mac;
    if (const auto bytes = bytes_done_in(line))
        _rate.feed(*bytes, now_ms);
}

void BoardRun::finish(const Outcome& outcome, bool stopped)
{
    if (_thread.joinable())
        _thread.join();
    _outcome = outcome;
    _stopped = stopped;
    _seconds = static_cast<double>(_clock.elapsed()) / 1000.0;
}

}  // namespace halvorn
