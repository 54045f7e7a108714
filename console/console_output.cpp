// SPDX-License-Identifier: MIT
#include "console/console_output.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace halvorn {
namespace {

// Standard output's lines gathered up to this before they go, whatever the turn.
constexpr qsizetype HELD_MAX = 64 * 1024;

// The bytes to the stream whole, after anything its stdio buffer held. On POSIX systems by write(2)
// itself: a write a signal interrupts, or one a slow reader (a pipe, a terminal) takes only part
// of, goes on with the rest, where stdio would give up and drop what it held mid-line. A stream
// that can't be written to (its reader gone) takes nothing, and the program goes on.
void send(std::FILE* stream, const QByteArray& bytes)
{
    std::fflush(stream);
#ifdef _WIN32
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
#else
    const int fd = fileno(stream);
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t put = ::write(fd, data, left);
        if (put >= 0) {
            data += put;
            left -= static_cast<size_t>(put);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A descriptor another program made non-blocking: wait until its reader takes more.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return;
        }
    }
#endif
}

}  // namespace

bool stdout_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

int terminal_columns()
{
#ifdef _WIN32
    // A console wraps at its buffer's width, whatever part of it its window shows.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.dwSize.X;
    return 0;
#else
    winsize size{};
    if (ioctl(fileno(stdout), TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
#endif
}

ConsoleOutput::ConsoleOutput(OutputMode mode, std::FILE* out, std::FILE* err) : _mode(mode), _out(out), _err(err) { }

void ConsoleOutput::write(std::FILE* stream, const QString& text)
{
    if (stream != _out) {
        send(stream, text.toUtf8());
        return;
    }
    _held += text.toUtf8();
    if (_held.size() >= HELD_MAX)
        flush();
}

void ConsoleOutput::flush()
{
    if (_held.isEmpty())
        return;
    send(_out, _held);
    _held.clear();
}

void ConsoleOutput::clear_progress()
{
    if (_progress.isEmpty())
        return;
    // Spaces rather than terminal control codes: every console understands a carriage return.
    write(_out, QLatin1Char('\r') + QString(_progress.size(), QLatin1Char(' ')) + QLatin1Char('\r'));
}

void ConsoleOutput::line(const QString& port, const QString& text)
{
    if (_mode == OutputMode::json)
        return;
    clear_progress();
    write(_out, (port.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(port)) + text + QLatin1Char('\n'));
    if (!_progress.isEmpty())
        write(_out, _progress);
}

void ConsoleOutput::table(const QList<QStringList>& rows)
{
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max<qsizetype>(widths.size(), row.size()), 0);
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max<qsizetype>(widths[i], row[i].size());
    }
    for (const QStringList& row : rows) {
        QStringList cells;
        for (qsizetype i = 0; i < row.size(); ++i)
            cells.append(i + 1 < row.size() ? row[i].leftJustified(widths[i]) : row[i]);
        line({}, cells.join(QStringLiteral("  ")));
    }
}

void ConsoleOutput::error_line(const QString& text)
{
    if (_mode == OutputMode::json)
        return;
    clear_progress();
    flush();  // what came before it, first
    write(_err, text + QLatin1Char('\n'));
    if (!_progress.isEmpty())
        write(_out, _progress);
}

void ConsoleOutput::object(const QString& kind, const QString& port, const QJsonValue& value)
{
    if (_mode != OutputMode::json)
        return;
    const QJsonObject object{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("port"), port.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(port)},
        {QStringLiteral("value"), value},
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
    };
    write(_out, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

void ConsoleOutput::progress(const QString& text)
{
    if (_mode != OutputMode::terminal || text == _progress)
        return;
    const qsizetype shorter = _progress.size() - text.size();
    _progress = text;
    // Whatever the longer old line showed beyond the new one is blanked, then the cursor comes back.
    QString draw = QLatin1Char('\r') + text;
    if (shorter > 0)
        draw += QString(shorter, QLatin1Char(' ')) + QString(shorter, QLatin1Char('\b'));
    write(_out, draw);
}

}  // namespace halvorn
