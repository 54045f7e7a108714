#include "console/console_output.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace halvorn {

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
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    if (stream != _out)
        std::fflush(stream);
}

void ConsoleOutput::flush() { std::fflush(_out); }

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
