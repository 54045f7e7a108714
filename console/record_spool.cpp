// SPDX-License-Identifier: MIT
#include "console/record_spool.h"

#include "console/board_report.h"
#include "core/sync_to_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace halvorn {

// `quoted` marks a value that began with a quote. A quote anywhere else in a value, including
// after the closing one, is kept as a plain character. Line ends inside quotes stay in the value.
QList<QStringList> csv_rows(const QByteArray& text, qint64* whole_bytes)
{
    QList<QStringList> rows;
    QStringList row;
    QByteArray value;
    bool quoted = false;
    bool in_quotes = false;
    qint64 whole = 0;
    const auto end_value = [&] {
        row.append(QString::fromUtf8(value));
        value.clear();
        quoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes) {
            if (c != '"') {
                value += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                value += '"';
                ++i;
            } else {
                in_quotes = false;
            }
        } else if (c == '"' && value.isEmpty() && !quoted) {
            in_quotes = quoted = true;
        } else if (c == ',') {
            end_value();
        } else if (c == '\n') {
            end_value();
            rows.append(std::exchange(row, QStringList()));
            // `whole` is set only at a line end outside quotes. Text after the last one is parsed
            // into `row` but never appended, so an unfinished last row is not returned.
            whole = i + 1;
        } else if (c != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') {
            value += c;
        }
    }
    if (whole_bytes)
        *whole_bytes = whole;
    return rows;
}

RecordSpool::RecordSpool(const QString& path, const QStringList& columns) : _path(path), _columns(columns) { }

std::optional<QString> RecordSpool::rows_in_file(QList<QStringList>& rows, qint64* whole_bytes) const
{
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    rows = csv_rows(file.readAll(), whole_bytes);
    // The first row must equal the columns exactly. An empty file has no rows and fails here too.
    // Once it matches, the header is removed so that only data rows remain.
    if (rows.isEmpty() || rows.first() != _columns)
        return QStringLiteral("it does not begin with the header %1").arg(_columns.join(QLatin1Char(',')));
    rows.removeFirst();
    return std::nullopt;
}

std::optional<QString> RecordSpool::open()
{
    const std::lock_guard<std::mutex> lock(_mutex);
    if (!QDir().mkpath(QFileInfo(_path).absolutePath()))
        return QStringLiteral("its folder can't be made");
    QFile file(_path);
    if (!file.open(QIODevice::ReadWrite))
        return file.errorString();
    // A new or empty file gets the header, on the disk before the spool counts as open.
    if (file.size() == 0) {
        const QByteArray header = csv_line(_columns);
        if (file.write(header) != header.size() || !sync_to_disk(file))
            return file.errorString();
        _size = 0;
        return std::nullopt;
    }
    QList<QStringList> rows;
    qint64 whole = 0;
    if (std::optional<QString> problem = rows_in_file(rows, &whole))
        return problem;
    // Bytes after the last complete row's line end are cut off: a file ending "…\nabc,de" keeps
    // everything up to and including that "\n".
    if (whole < file.size() && (!file.resize(whole) || !sync_to_disk(file)))
        return file.errorString();
    _size = rows.size();
    return std::nullopt;
}

std::optional<QString> RecordSpool::append(const QStringList& row)
{
    const std::lock_guard<std::mutex> lock(_mutex);
    QFile file(_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    // The file's size before the write, so that a failed write can be cut back to it.
    const qint64 start = file.size();
    const QByteArray line = csv_line(row);
    if (file.write(line) != line.size() || !sync_to_disk(file)) {
        const QString error = file.errorString();
        // A row is in the spool whole or not at all.
        file.resize(start);
        return error;
    }
    ++_size;
    return std::nullopt;
}

QList<QStringList> RecordSpool::front(qsizetype count) const
{
    const std::lock_guard<std::mutex> lock(_mutex);
    QList<QStringList> rows;
    // Any problem reading the file gives an empty list, and the writer then has nothing to send.
    if (rows_in_file(rows))
        return {};
    return rows.mid(0, count);
}

std::optional<QString> RecordSpool::drop_front(qsizetype count)
{
    const std::lock_guard<std::mutex> lock(_mutex);
    QList<QStringList> rows;
    if (std::optional<QString> problem = rows_in_file(rows))
        return problem;
    // The rest is written whole beside the spool and takes its place: a crash leaves the old spool
    // or the new one, never half of one (rows sent twice are taken once by their key).
    QSaveFile out(_path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    // The header is written again first, so the new file passes rows_in_file.
    QByteArray bytes = csv_line(_columns);
    for (qsizetype i = count; i < rows.size(); ++i)
        bytes += csv_line(rows[i]);
    out.write(bytes);
    if (!out.commit())
        return out.errorString();
    // Dropping more rows than there are leaves zero, never a negative size.
    _size = std::max<qsizetype>(0, rows.size() - count);
    return std::nullopt;
}

qsizetype RecordSpool::size() const
{
    const std::lock_guard<std::mutex> lock(_mutex);
    return _size;
}

}  // namespace halvorn
