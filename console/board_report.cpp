#include "console/board_report.h"

#include <QFile>
#include <QJsonValue>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace halvorn {
namespace {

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
};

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

std::optional<QString> BoardReport::append_lines(const QByteArray& lines)
{
    QFile file(_path);
    // Unbuffered, so that a write that fails says why ("No space left on device").
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    const QByteArray bytes = (file.size() == 0 ? csv_line(record_fields()) : QByteArray()) + lines;
    if (bytes.isEmpty())
        return std::nullopt;
    // One write of the whole line, so that a crash leaves it whole or not at all as far as the
    // system goes.
    if (file.write(bytes) != bytes.size())
        return file.errorString();
    if (!sync_to_disk(file))
        return QStringLiteral("the file could not be written to the disk");
    file.close();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return std::nullopt;
}

}  // namespace halvorn
