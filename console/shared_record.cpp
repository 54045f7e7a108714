// SPDX-License-Identifier: MIT
#include "console/shared_record.h"

#include <QUuid>

#include <chrono>

namespace halvorn {

QStringList shared_record_columns()
{
    // The key and the station come first, then the report's fields; the spool and the table are
    // both built with this same column list.
    return QStringList{QStringLiteral("key"), QStringLiteral("station")} + record_fields();
}

// What the station's thread and the writer share.
struct SharedRecord::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Set by add() and cleared by the writer each time it wakes, so a row added while a batch is
    // being written wakes the writer again.
    bool rows_added = false;
    bool ending = false;
    SharedRecord::State state;
};

SharedRecord::SharedRecord(const QString& uri, const QString& station, const QString& spool_path)
    : _station(station), _spool(spool_path, shared_record_columns()), _shared(std::make_shared<Shared>()),
      _start_connection(std::make_unique<PgRecord>(uri, shared_record_columns()))
{
}

SharedRecord::~SharedRecord() { finish(); }

std::optional<PgRecord::Problem> SharedRecord::begin()
{
    // The spool is opened before the server is contacted, so a spool problem comes back as
    // `refused` without connecting.
    if (const std::optional<QString> problem = _spool.open())
        return PgRecord::Problem{PgRecord::Problem::refused,
                                 QStringLiteral("the spool %1: %2").arg(_spool.path(), *problem)};
    if (auto problem = _start_connection->connect())
        return problem;
    // No lock is needed here because the writer thread does not exist yet.
    _shared->state.waiting = _spool.size();
    // The thread captures `this`; finish(), which the destructor calls, joins it before any member
    // is destroyed.
    _writer = std::thread([this] { write_loop(); });
    return std::nullopt;
}

std::optional<QString> SharedRecord::add(const BoardRecord& record)
{
    // The station's name and a UUID: unique across the line, and the same for a row sent again.
    const QString key = _station + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The row is on disk before the writer is woken; if the append fails, the error is returned
    // and the writer is not notified.
    if (std::optional<QString> error = _spool.append(QStringList{key, _station} + record_values(record)))
        return error;
    const std::lock_guard<std::mutex> lock(_shared->mutex);
    _shared->rows_added = true;
    _shared->state.waiting = _spool.size();
    _shared->wake.notify_one();
    return std::nullopt;
}

SharedRecord::State SharedRecord::state() const
{
    const std::lock_guard<std::mutex> lock(_shared->mutex);
    return _shared->state;
}

void SharedRecord::write_loop()
{
    // The connection made at the start is the writer's from now on: only its thread uses it.
    const std::unique_ptr<PgRecord> database = std::move(_start_connection);
    bool failed_last = false;
    for (;;) {
        bool ending = false;
        {
            std::unique_lock<std::mutex> lock(_shared->mutex);
            // After a failure, new rows alone do not end the wait, so the writer retries once per
            // RETRY_MS instead of on every add() while the server is down; `ending` still wakes it
            // at once.
            const auto ready = [&] { return _shared->ending || (_shared->rows_added && !failed_last); };
            if (failed_last)
                _shared->wake.wait_for(lock, std::chrono::milliseconds(RETRY_MS), ready);
            else
                _shared->wake.wait(lock, [&] { return ready() || _spool.size() > 0; });
            _shared->rows_added = false;
            ending = _shared->ending;
        }
        // The batch is read and written outside the lock, so add() and state() are not blocked
        // during a slow database write.
        const QList<QStringList> rows = _spool.front(BATCH);
        if (rows.isEmpty() && _spool.size() > 0) {
            // Rows are counted but can't be read back (the file gone or changed under the station):
            // said as the record falling behind, and tried again later, not in a busy loop.
            const std::lock_guard<std::mutex> lock(_shared->mutex);
            _shared->state.behind = true;
            _shared->state.error = QStringLiteral("the spool %1 can't be read").arg(_spool.path());
            failed_last = true;
            if (ending)
                return;
            continue;
        }
        if (rows.isEmpty()) {
            failed_last = false;
            if (ending)
                return;
            continue;
        }
        const std::optional<PgRecord::Problem> problem = database->write(rows);
        std::optional<QString> dropped;
        // Rows leave the spool only after the server has accepted them. A failed batch stays at
        // the front and is sent again with the same keys.
        if (!problem)
            dropped = _spool.drop_front(rows.size());
        {
            const std::lock_guard<std::mutex> lock(_shared->mutex);
            State& state = _shared->state;
            state.waiting = _spool.size();
            if (problem) {
                state.behind = true;
                state.error = problem->error;
            } else if (dropped) {
                state.behind = true;
                state.error = *dropped;
            } else if (state.waiting == 0) {
                state.behind = false;
                state.error.clear();
            }
        }
        // When ending, a successful batch loops again, so finish() keeps writing batches until the
        // spool is empty or a write fails.
        failed_last = problem || dropped;
        if (failed_last && ending)
            return;
    }
}

qsizetype SharedRecord::finish()
{
    // The writer is not joinable if begin() never started it or finish() has already run; then
    // only the spool's size is returned.
    if (_writer.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(_shared->mutex);
            _shared->ending = true;
            _shared->wake.notify_one();
        }
        _writer.join();
    }
    return _spool.size();
}

}  // namespace halvorn
