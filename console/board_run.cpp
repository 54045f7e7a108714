#include "console/board_run.h"

#include "core/constants.h"

#include <QRegularExpression>

#include <system_error>
#include <utility>

namespace halvorn {

// Each reader looks at the line's start before its pattern does: a flood of lines passes them all.
std::optional<QString> mac_in(QStringView line)
{
    if (!line.startsWith(QLatin1String("MAC:")))
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral(R"(^MAC:\s+([0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5})\s*$)"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

std::optional<ChipLine> chip_in(QStringView line)
{
    if (!line.startsWith(QLatin1String("Chip ")))
        return std::nullopt;
    static const QRegularExpression form(
        QStringLiteral(R"(^Chip (?:type:|is)\s+(.*?)(?:\s+\(revision ([^()]*)\))?\s*$)"));
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch() || match.capturedLength(1) == 0)
        return std::nullopt;
    return ChipLine{match.captured(1), match.captured(2)};
}

std::optional<QString> esptool_version_in(QStringView line)
{
    if (!line.startsWith(QLatin1String("esptool")))
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral(R"(^esptool(?:\.py)? v(\d+(?:\.\d+)*\S*)\s*$)"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

std::optional<qint64> bytes_done_in(QStringView line)
{
    if (!line.contains(QLatin1String(" bytes")))
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral(R"((\d+)/\d+ bytes)"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? std::optional<qint64>(match.captured(1).toLongLong()) : std::nullopt;
}

bool is_tool_progress(QStringView line)
{
    if (!line.startsWith(QLatin1String("Writing at 0x")))
        return false;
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
    : _request{port, zip, lang, tool, &_stop, &_package}, _checked(checked)
{
    _queue.hold_at(QUEUE_LIMIT, &_stop);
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

std::optional<UiMessage> BoardRun::take()
{
    std::optional<UiMessage> message = _queue.try_take();
    if (message && message->kind == UiMessageKind::detected)
        _detected = true;
    return message;
}

void BoardRun::note(QStringView line, qint64 now_ms)
{
    if (const auto mac = mac_in(line))
        _mac = *mac;
    else if (auto chip = chip_in(line))
        _chip = std::move(*chip);
    else if (auto version = esptool_version_in(line))
        _esptool_version = std::move(*version);
    if (const auto bytes = bytes_done_in(line))
        _rate.feed(*bytes, now_ms);
}

QString BoardRun::firmware_version() const
{
    return package().version == QString::fromUtf16(NO_VERSION) ? QString() : package().version;
}

BoardRecord BoardRun::record(const QString& host, const QString& package_name, const QString& result,
                             const QString& cause) const
{
    return BoardRecord{QDateTime::currentDateTimeUtc(),
                       host,
                       port(),
                       _mac,
                       _chip.chip,
                       _chip.revision,
                       package_name,
                       package().sha256,
                       firmware_version(),
                       _esptool_version,
                       result,
                       cause,
                       _seconds};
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
