// The record of every board a run ends: the same fields as one CSV line of the report file
// (--report FILE), appended and on the disk as each board ends, so that a crash loses nothing
// already done, and as the JSON "board" object.
#pragma once

#include "core/failure_cause.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvorn {

struct BoardRecord {
    QDateTime time;  // when the board ended, in UTC
    QString host;  // the computer that flashed it
    QString port;
    QString mac;  // as esptool's chip check prints it
    QString chip;  // "ESP32-S3 (QFN56)"
    QString revision;  // "v0.2"
    QString package;  // the package's file name
    QString sha256;  // of the package the board's job read; empty when it read none
    QString version;  // the firmware version in that package
    QString esptool;  // esptool's version: "5.3.1"
    QString result;  // "success", "device_not_found", "flash_error", "tool_too_old", "stopped"
    FailureCause cause = FailureCause::none;  // why it failed, when esptool's output told it
    double seconds = 0;
};

// The fields' names in their order: the report's header and the JSON object's keys.
QStringList record_fields();
// The record's fields as text, in the order of record_fields(); the time in ISO 8601 with "Z".
QStringList record_values(const BoardRecord& record);
// Each field by its name; an empty text is null, the seconds a number.
QJsonObject record_json(const BoardRecord& record);
// One CSV line (RFC 4180) in UTF-8 with its CR LF: a value that holds a comma, a quote or a line
// end is quoted, its quotes doubled.
QByteArray csv_line(const QStringList& values);

class BoardReport {
public:
    explicit BoardReport(const QString& path) : _path(path) { }

    const QString& path() const { return _path; }
    // Makes sure the file can be appended to, writing the header when the file is new or empty;
    // the system's words when it can't.
    std::optional<QString> check() { return append_lines({}); }
    // Appends the record's line and has it on the disk before it returns; the system's words when not.
    std::optional<QString> append(const BoardRecord& record) { return append_lines(csv_line(record_values(record))); }

private:
    std::optional<QString> append_lines(const QByteArray& lines);

    QString _path;
};

}  // namespace halvorn
