// SPDX-License-Identifier: MIT
#include "console/board_report.h"

#include "core/sync_to_disk.h"
#include "texts/catalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonValue>

#include <QFileInfo>

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace halvorn {
namespace {

// Read as well, for the check to read the header through the handle that holds the lock (Windows
// refuses reads of a locked range through any other). Unbuffered, so that a write that fails says
// why ("No space left on device"). Each line is written at the end the locked file has then; on
// Windows that is all appending is (Qt's Append only seeks to the end as the file opens, and warns
// where a device can't seek), on Linux the system appends besides.
#ifdef _WIN32
constexpr QIODevice::OpenMode APPENDING = QIODevice::ReadWrite | QIODevice::Unbuffered;
#else
constexpr QIODevice::OpenMode APPENDING = QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered;
#endif

// Opens the report at `path`, made when it is missing. A device, a folder or a pipe is no report:
// refused as not a file, and a pipe is opened without waiting for a reader, so that it is refused
// rather than hanging the run.
std::optional<ReportProblem> open_report(QFile& file, const QString& path)
{
    const ReportProblem not_a_file{ReportProblem::not_a_file, {}};
#ifdef _WIN32
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        return not_a_file;
    file.setFileName(path);
    if (!file.open(APPENDING))
        return ReportProblem{ReportProblem::unwritable, file.errorString()};
    // NUL, a console, a named pipe: none is on a disk.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != FILE_TYPE_DISK) {
        file.close();
        return not_a_file;
    }
#else
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        if (errno == EISDIR)
            return not_a_file;
        return ReportProblem{ReportProblem::unwritable, QString::fromLocal8Bit(std::strerror(errno))};
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return not_a_file;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, APPENDING, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReportProblem{ReportProblem::unwritable, file.errorString()};
    }
#endif
    return std::nullopt;
}

// The whole report locked for this station while it lives. Every station that shares the file (on
// one computer or over a network share) appends and checks under it, so the end a line starts at
// stays the file's end until the line is whole or cut back, and a cut-back removes no other
// station's line; a new report gets one header, however many stations start on it at once.
class WholeFileLock {
public:
    explicit WholeFileLock(QFile& file) : _file(file)
    {
#ifdef _WIN32
        OVERLAPPED from_start = {};
        _locked = LockFileEx(handle(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start) != 0;
        if (!_locked)
            _error = QStringLiteral("the file could not be locked (Windows error %1)").arg(GetLastError());
#else
        int result = 0;
        do
            result = ::flock(_file.handle(), LOCK_EX);
        while (result != 0 && errno == EINTR);
        _locked = result == 0;
        if (!_locked)
            _error = QString::fromLocal8Bit(std::strerror(errno));
#endif
    }
    ~WholeFileLock()
    {
        if (!_locked)
            return;
#ifdef _WIN32
        OVERLAPPED from_start = {};
        UnlockFileEx(handle(), 0, MAXDWORD, MAXDWORD, &from_start);
#else
        ::flock(_file.handle(), LOCK_UN);
#endif
    }
    WholeFileLock(const WholeFileLock&) = delete;
    WholeFileLock& operator=(const WholeFileLock&) = delete;

    // Why the file could not be locked; empty when it is.
    std::optional<QString> error() const { return _locked ? std::nullopt : std::optional<QString>(_error); }

private:
#ifdef _WIN32
    HANDLE handle() const { return reinterpret_cast<HANDLE>(_get_osfhandle(_file.handle())); }
#endif

    QFile& _file;
    bool _locked = false;
    QString _error;
};

QString csv_value(const QString& value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n')) &&
        !value.contains(QLatin1Char('\r')))
        return value;
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The report's columns in their order, each with its value's text: the header, every line and the
// JSON object's keys are made from this one table.
struct ReportColumn {
    const char* name;
    QString (*value)(const BoardRecord& record);
};

const ReportColumn REPORT_COLUMNS[] = {
    {"time", [](const BoardRecord& r) { return r.time.toUTC().toString(Qt::ISODate); }},
    {"host", [](const BoardRecord& r) { return r.host; }},
    {"port", [](const BoardRecord& r) { return r.port; }},
    {"seat", [](const BoardRecord& r) { return r.seat; }},
    {"mac", [](const BoardRecord& r) { return r.mac; }},
    {"chip", [](const BoardRecord& r) { return r.chip; }},
    {"revision", [](const BoardRecord& r) { return r.revision; }},
    {"package", [](const BoardRecord& r) { return r.package; }},
    {"sha256", [](const BoardRecord& r) { return r.sha256; }},
    {"version", [](const BoardRecord& r) { return r.version; }},
    {"esptool", [](const BoardRecord& r) { return r.esptool; }},
    {"result", [](const BoardRecord& r) { return r.result; }},
    {"cause", [](const BoardRecord& r) { return cause_name(r.cause); }},
    {"seconds", [](const BoardRecord& r) { return QString::number(r.seconds, 'f', 1); }},
    {"log", [](const BoardRecord& r) { return r.log; }},
};

// The values of `columns` only, in their order.
QStringList values_in(const BoardRecord& record, const QStringList& columns)
{
    const QStringList fields = record_fields();
    const QStringList values = record_values(record);
    QStringList chosen;
    for (const QString& column : columns)
        chosen.append(values.value(fields.indexOf(column)));
    return chosen;
}

}  // namespace

QStringList record_fields()
{
    QStringList names;
    for (const ReportColumn& column : REPORT_COLUMNS)
        names.append(QLatin1String(column.name));
    return names;
}

QStringList record_values(const BoardRecord& record)
{
    QStringList values;
    for (const ReportColumn& column : REPORT_COLUMNS)
        values.append(column.value(record));
    return values;
}

QStringList earlier_record_fields()
{
    QStringList fields = record_fields();
    fields.removeOne(QStringLiteral("seat"));
    fields.removeOne(QStringLiteral("log"));
    return fields;
}

QJsonObject record_json(const BoardRecord& record)
{
    const QStringList fields = record_fields();
    const QStringList values = record_values(record);
    QJsonObject object;
    for (qsizetype i = 0; i < fields.size(); ++i)
        object.insert(fields[i], values[i].isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(values[i]));
    object.insert(QStringLiteral("seconds"), record.seconds);
    return object;
}

QByteArray csv_line(const QStringList& values)
{
    QStringList quoted;
    for (const QString& value : values)
        quoted.append(csv_value(value));
    return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

QString report_problem_text(const QString& lang, const QString& path, const ReportProblem& problem)
{
    QString message;
    switch (problem.kind) {
    case ReportProblem::unwritable:
        message = fill(text(lang, QStringLiteral("console_report_unusable")), QStringLiteral("error"), problem.error);
        break;
    case ReportProblem::foreign_header:
        message = fill(text(lang, QStringLiteral("console_report_foreign")), QStringLiteral("header"),
                       record_fields().join(QLatin1Char(',')));
        break;
    case ReportProblem::unfinished_line:
        message = text(lang, QStringLiteral("console_report_unfinished"));
        break;
    case ReportProblem::not_a_file:
        message = text(lang, QStringLiteral("console_report_not_file"));
        break;
    }
    return fill(message, QStringLiteral("path"), QDir::toNativeSeparators(path));
}

BoardReport::BoardReport(const QString& path, Writer writer) : _path(path), _writer(std::move(writer))
{
    if (!_writer)
        _writer = [](QFile& file, const char* data, qint64 size) { return file.write(data, size); };
}

std::optional<ReportProblem> BoardReport::check()
{
    QFile file;
    if (std::optional<ReportProblem> problem = open_report(file, _path))
        return problem;
    const WholeFileLock lock(file);
    if (const std::optional<QString> error = lock.error())
        return ReportProblem{ReportProblem::unwritable, *error};
    if (file.size() == 0) {
        if (const std::optional<QString> error = append_bytes(file, csv_line(record_fields())))
            return ReportProblem{ReportProblem::unwritable, *error};
        return std::nullopt;
    }
    // Lines of another width under this header, or a line glued onto another's end, would make
    // the file read wrong from there on: such a file is not appended to.
    const QByteArray header = record_fields().join(QLatin1Char(',')).toUtf8();
    const QByteArray earlier = earlier_record_fields().join(QLatin1Char(',')).toUtf8();
    if (!file.seek(0))
        return ReportProblem{ReportProblem::unwritable, file.errorString()};
    QByteArray first = file.read(std::max(header.size(), earlier.size()) + 2);
    if (const qsizetype end = first.indexOf('\n'); end >= 0)
        first.truncate(end);
    if (first.endsWith('\r'))
        first.chop(1);
    // A station that upgrades goes on with its report: new lines in the columns its header names.
    if (first == header)
        _columns = record_fields();
    else if (first == earlier)
        _columns = earlier_record_fields();
    else
        return ReportProblem{ReportProblem::foreign_header, {}};
    char last = 0;
    if (!file.seek(file.size() - 1) || !file.getChar(&last))
        return ReportProblem{ReportProblem::unwritable, file.errorString()};
    if (last != '\n')
        return ReportProblem{ReportProblem::unfinished_line, {}};
    return std::nullopt;
}

std::optional<QString> BoardReport::append(const BoardRecord& record)
{
    QFile file;
    if (const std::optional<ReportProblem> problem = open_report(file, _path))
        return problem->kind == ReportProblem::not_a_file ? QStringLiteral("not a regular file") : problem->error;
    std::optional<QString> error;
    {
        const WholeFileLock lock(file);
        error = lock.error() ? lock.error() : append_bytes(file, csv_line(values_in(record, _columns)));
    }
    file.close();
    if (!error && file.error() != QFileDevice::NoError)
        error = file.errorString();
    return error;
}

// With the file locked: no other station moves its end meanwhile.
std::optional<QString> BoardReport::append_bytes(QFile& file, const QByteArray& bytes)
{
    const qint64 line_start = file.size();
    // Where the end is now: the handle may have been opened before another station's last line.
    if (!file.seek(line_start))
        return file.errorString();
    // A short write carries no error yet; writing the rest gives the reason it stopped.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 put = _writer(file, bytes.constData() + done, bytes.size() - done);
        if (put <= 0) {
            const QString error = file.errorString();
            // What part of the line the disk took goes again, so the next line starts a line of its own.
            file.resize(line_start);
            sync_to_disk(file);
            return error;
        }
        done += put;
    }
    if (!sync_to_disk(file))
        return QStringLiteral("the file could not be written to the disk");
    return std::nullopt;
}

}  // namespace halvorn
