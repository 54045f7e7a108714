// SPDX-License-Identifier: MIT
// The record that a line of stations shares in one PostgreSQL table (--report postgresql://...):
// each board's row goes to the station's spool first, on the disk, and a thread of its own writes
// the spool to the database, oldest first, so that a slow or absent server never holds a board.
#pragma once

#include "console/board_report.h"
#include "console/pg_record.h"
#include "console/record_spool.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace halvorn {

// The table's and the spool's columns: the row's key and the station, then the report's.
QStringList shared_record_columns();

class SharedRecord {
public:
    // Rows written to the database in one transaction, at most.
    static constexpr qsizetype BATCH = 500;
    // How long the writer waits before it tries a server that failed again.
    static constexpr int RETRY_MS = 1000;

    SharedRecord(const QString& uri, const QString& station, const QString& spool_path);
    ~SharedRecord();
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    const QString& spool_path() const { return _spool.path(); }
    // Before the first board: the spool opens, the database answers and its table is this
    // version's; then the writer starts, rows left in the spool by an earlier run going first.
    // What is wrong, when either can't be used (the spool's problem as `refused`).
    std::optional<PgRecord::Problem> begin();
    // The board's row, with its key, is on the station's disk when this returns (or the spool's
    // words why not); the writer takes it from there.
    std::optional<QString> add(const BoardRecord& record);

    struct State {
        qsizetype waiting = 0;  // rows in the spool
        bool behind = false;  // the last write failed: rows wait until the server is back
        QString error;  // why, in the server's or the system's words
    };
    State state() const;
    // One last try to write what waits, then the writer ends; the rows still in the spool.
    qsizetype finish();

private:
    struct Shared;
    void write_loop();

    QString _station;
    RecordSpool _spool;
    std::shared_ptr<Shared> _shared;
    std::unique_ptr<PgRecord> _start_connection;
    std::thread _writer;
};

}  // namespace halvorn
