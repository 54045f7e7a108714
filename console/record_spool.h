// SPDX-License-Identifier: MIT
// The rows a station's shared record has not taken yet, oldest first: a CSV file on the station's
// own disk, each row on the disk before the board's end is told, so that neither a server gone
// away nor a station's crash loses one. The station appends; its record's writer takes rows from
// the front once the database has them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace halvorn {

class RecordSpool {
public:
    // `columns` is the header every row has.
    RecordSpool(const QString& path, const QStringList& columns);

    const QString& path() const { return _path; }
    // Makes the folder and the file (with its header) when missing and counts the rows waiting.
    // An unfinished last row, left by a crash part way through its write, goes: its board's end
    // was never told. The system's words, or what is wrong with the file, when it can't be used.
    std::optional<QString> open();
    // Appends one row and has it on the disk before it returns.
    std::optional<QString> append(const QStringList& row);
    // Up to `count` rows from the front, oldest first.
    QList<QStringList> front(qsizetype count) const;
    // Takes `count` rows off the front: the database has them.
    std::optional<QString> drop_front(qsizetype count);
    qsizetype size() const;

private:
    std::optional<QString> rows_in_file(QList<QStringList>& rows, qint64* whole_bytes = nullptr) const;

    QString _path;
    QStringList _columns;
    mutable std::mutex _mutex;
    qsizetype _size = 0;
};

// The rows of RFC 4180 CSV text (CR LF or LF line ends, quoted values with doubled quotes and line
// ends in them); `whole_bytes` says where the last row that ended with its line end ends.
QList<QStringList> csv_rows(const QByteArray& text, qint64* whole_bytes = nullptr);

}  // namespace halvorn
