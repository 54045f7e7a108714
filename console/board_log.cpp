// SPDX-License-Identifier: MIT
#include "console/board_log.h"

#include "core/safe_file_name.h"
#include "texts/catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace halvorn {

// Drops a leading "/dev/", then joins the key, an underscore and the start time in UTC to the
// millisecond (yyyyMMdd'T'HHmmss.zzz'Z') before ".log", and passes the whole name through
// safe_file_name.
QString BoardLog::file_name(const QString& mac_or_port, const QDateTime& start)
{
    // "/dev/ttyACM0" names the board by its device, "ttyACM0"; a network port keeps its host and port.
    QString key = mac_or_port;
    if (key.startsWith(QLatin1String("/dev/")))
        key = key.mid(5);
    return safe_file_name(key + QLatin1Char('_') + start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")) +
                          QStringLiteral(".log"));
}

std::optional<QString> BoardLog::check_dir(const QString& dir)
{
    // mkpath also succeeds when the folder already exists, so only a folder that can't be made
    // fails here.
    if (!QDir().mkpath(dir))
        return QStringLiteral("the folder can't be made");
    // Creating a real file proves the folder is writable, not just present; the QTemporaryFile
    // removes its probe when it goes out of scope.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".halvorn-probe-XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    return std::nullopt;
}

BoardLog::BoardLog(const QString& dir, const QString& port, const QDateTime& start, const QString& lang, qint64 limit,
                   Writer writer)
    : _dir(dir), _start(start), _lang(lang), _limit(limit), _writer(std::move(writer)),
      _file(QDir(dir).filePath(file_name(port, start)))
{
    if (!_writer)
        _writer = [](QFile& file, const char* data, qint64 size) { return file.write(data, size); };
    // Unbuffered: each line is the system's as soon as it is written, and a failed write says why.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        _error = _file.errorString();
}

bool BoardLog::write(const QString& text, bool line)
{
    // After the first failure, every later call returns true, so the caller sees false only once.
    if (!_error.isEmpty())
        return true;
    QByteArray bytes = text.toUtf8();
    if (line)
        bytes += '\n';
    // Once anything is left out, all later text is only counted, even text that would fit. With a
    // limit of 10, 8 bytes written and a 4-byte line, _left_out becomes 4 and stays growing.
    if (_written + bytes.size() > _limit || _left_out > 0) {
        _left_out += bytes.size();
        return true;
    }
    // The writer may take fewer bytes than offered, so it loops until the whole line is in.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 put = _writer(_file, bytes.constData() + done, bytes.size() - done);
        if (put <= 0) {
            _error = _file.errorString();
            return false;
        }
        done += put;
        _written += put;
    }
    return true;
}

void BoardLog::finish(const QString& mac)
{
    // The note is written past the limit, in a single attempt.
    if (_left_out > 0 && _error.isEmpty()) {
        const QString said = fill(fill(text(_lang, QStringLiteral("console_log_left_out")), QStringLiteral("size"),
                                       QString::number(_left_out)),
                                  QStringLiteral("limit"), QString::number(_limit));
        const QByteArray note = said.toUtf8() + '\n';
        if (_writer(_file, note.constData(), note.size()) != note.size())
            _error = _file.errorString();
    }
    _file.close();
    // With no MAC, or a file that was never created, the port-based name stays.
    if (mac.isEmpty() || !_file.exists())
        return;
    // The same board flashed twice within a millisecond keeps both logs.
    const QDir dir(_dir);
    QString wanted = file_name(mac, _start);
    // chopped(4) removes ".log", so a taken name gets "_2", then "_3", and so on.
    for (int n = 2; QFileInfo::exists(dir.filePath(wanted)); ++n)
        wanted = file_name(mac, _start).chopped(4) + QStringLiteral("_%1.log").arg(n);
    _file.rename(dir.filePath(wanted));
}

QString BoardLog::name() const { return QFileInfo(_file.fileName()).fileName(); }

}  // namespace halvorn
