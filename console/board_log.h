// SPDX-License-Identifier: MIT
// One board's own log file (--log-dir): every line the console shows for the board and the tool's
// whole output of both runs, written as it comes, so that a station that dies keeps what was
// written. Named by the board's port and start time while it runs, by its MAC once the chip told it.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>
#include <optional>

namespace halvorn {

class BoardLog {
public:
    // A flood is kept to this much per file; one line at the end says how much was left out.
    static constexpr qint64 SIZE_LIMIT = 16 * 1024 * 1024;
    // How bytes reach the file, as QIODevice::write: tests give one that stops, as a full disk does.
    using Writer = std::function<qint64(QFile& file, const char* data, qint64 size)>;

    // The file's name: the MAC (else the port), made safe for a file name, and the start time in UTC.
    static QString file_name(const QString& mac_or_port, const QDateTime& start);
    // Whether a log file can be made in `dir` (made when missing); the system's words when not.
    static std::optional<QString> check_dir(const QString& dir);

    // What it says of itself is in `lang`.
    BoardLog(const QString& dir, const QString& port, const QDateTime& start, const QString& lang,
             qint64 limit = SIZE_LIMIT, Writer writer = {});
    BoardLog(const BoardLog&) = delete;
    BoardLog& operator=(const BoardLog&) = delete;

    // Appends the text (a line feed after it when `line`); false only for the write that failed
    // first, for the caller to say it once: later text is dropped.
    bool write(const QString& text, bool line = true);
    // The system's words for the failed write; empty while none failed.
    const QString& error() const { return _error; }
    // Writes what a flood left out, closes the file and names it by `mac` when given.
    void finish(const QString& mac);
    // The file's name as it stands (no folder).
    QString name() const;

private:
    QString _dir;
    QDateTime _start;
    QString _lang;
    qint64 _limit;
    Writer _writer;
    QFile _file;
    qint64 _written = 0;
    qint64 _left_out = 0;
    QString _error;
};

}  // namespace halvorn
