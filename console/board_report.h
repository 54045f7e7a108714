// SPDX-License-Identifier: MIT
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

#include <functional>
#include <optional>

class QFile;

namespace halvorn {

struct BoardRecord {
    QDateTime time;  // when the board ended, in UTC
    QString host;  // the computer that flashed it
    QString port;
    QString seat;  // the physical USB path the board is plugged into
    QString mac;  // as esptool's chip check prints it
    QString chip;  // "ESP32-S3 (QFN56)"
    QString revision;  // "v0.2"
    QString package;  // the package's file name
    // Of the package the board's job read; of the package as the run checked it at its start when
    // the job read none (no chip answered)
    QString sha256;
    QString version;  // the firmware version in that package
    QString esptool;  // esptool's version: "5.3.1"
    QString result;  // "success", "device_not_found", "flash_error", "tool_too_old", "stopped"
    FailureCause cause = FailureCause::none;  // why it failed, when esptool's output told it
    double seconds = 0;
    QString log;  // the board's log file's name (--log-dir), " (incomplete)" after it when a write failed
};

// The fields' names in their order: the report's header and the JSON object's keys.
QStringList record_fields();
// The record's fields as text, in the order of record_fields(); the time in ISO 8601 with "Z".
QStringList record_values(const BoardRecord& record);
// The fields of the report's header before the seat and the log were recorded: a report begun
// then goes on in its own columns.
QStringList earlier_record_fields();
// Each field by its name; an empty text is null, the seconds a number.
QJsonObject record_json(const BoardRecord& record);
// One CSV line (RFC 4180) in UTF-8 with its CR LF: a value that holds a comma, a quote or a line
// end is quoted, its quotes doubled.
QByteArray csv_line(const QStringList& values);

// Why a report file is not appended to.
struct ReportProblem {
    enum Kind {
        unwritable,  // the system refused: `error` holds its words
        foreign_header,  // it begins with another header than record_fields(): its lines have other columns
        unfinished_line,  // it ends without a line end: the next line would be glued onto that one
        not_a_file,  // a folder, a device (/dev/null, /dev/full) or a pipe: nothing a record can be kept in
    };
    Kind kind;
    QString error;
};

// The problem as the console says it, in `lang`, naming the file.
QString report_problem_text(const QString& lang, const QString& path, const ReportProblem& problem);

class BoardReport {
public:
    // How bytes reach the file: as QIODevice::write, the count written or -1. Tests give one that
    // stops part way, as a full disk does.
    using Writer = std::function<qint64(QFile& file, const char* data, qint64 size)>;

    explicit BoardReport(const QString& path, Writer writer = {});

    const QString& path() const { return _path; }
    // Makes sure lines can be appended: the file is a regular file that opens for appending, is new
    // or empty (and gets the header) or begins with this report's header (or the earlier one, whose
    // columns its lines then keep), and ends with a line end. Stations sharing the file take turns
    // at it (an exclusive lock on the whole file, here and in append), so of several starting on a
    // new file one writes the header.
    std::optional<ReportProblem> check();
    // Appends the record's line and has it on the disk before it returns. A line is in the file
    // whole or not at all: a write that stops part way (a full disk) is cut back to where the line
    // began, and only this line: no other station appends meanwhile. The system's words when the
    // line is not there.
    std::optional<QString> append(const BoardRecord& record);

private:
    std::optional<QString> append_bytes(QFile& file, const QByteArray& bytes);

    QString _path;
    Writer _writer;
    QStringList _columns = record_fields();  // the file's own
};

}  // namespace halvorn
