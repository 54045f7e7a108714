#include "console/board_report.h"

#include "core/sha256.h"
#include "texts/catalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonValue>

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace halvorn {
namespace {

// Unbuffered, so that a write that fails says why ("No space left on device").
constexpr QIODevice::OpenMode APPENDING = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;

// To the disk, not only to the system: a production line's record outlives a power cut.
bool sync_to_disk(QFile& file)
{
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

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

QString package_sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return sha256_hex(file).value_or(QString());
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
    QFile file(_path);
    if (!file.open(APPENDING))
        return ReportProblem{ReportProblem::unwritable, file.errorString()};
    if (file.size() == 0) {
        if (const std::optional<QString> error = append_bytes(file, csv_line(record_fields())))
            return ReportProblem{ReportProblem::unwritable, *error};
        return std::nullopt;
    }
    // Lines of another width under this header, or a line glued onto another's end, would make
    // the file read wrong from there on: such a file is not appended to.
    QFile lines(_path);
    if (!lines.open(QIODevice::ReadOnly))
        return ReportProblem{ReportProblem::unwritable, lines.errorString()};
    const QByteArray header = record_fields().join(QLatin1Char(',')).toUtf8();
    const QByteArray earlier = earlier_record_fields().join(QLatin1Char(',')).toUtf8();
    QByteArray first = lines.read(std::max(header.size(), earlier.size()) + 2);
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
    if (!lines.seek(lines.size() - 1) || !lines.getChar(&last))
        return ReportProblem{ReportProblem::unwritable, lines.errorString()};
    if (last != '\n')
        return ReportProblem{ReportProblem::unfinished_line, {}};
    return std::nullopt;
}

std::optional<QString> BoardReport::append(const BoardRecord& record)
{
    QFile file(_path);
    if (!file.open(APPENDING))
        return file.errorString();
    return append_bytes(file, csv_line(values_in(record, _columns)));
}

std::optional<QString> BoardReport::append_bytes(QFile& file, const QByteArray& bytes)
{
    const qint64 line_start = file.size();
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
    file.close();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return std::nullopt;
}

}  // namespace halvorn
