// SPDX-License-Identifier: MIT
// A real PostgreSQL server for the tests and benchmarks of the shared record: made with initdb in
// a temporary folder, listening on a Unix socket there only (no TCP), run by pg_ctl as an ordinary
// user (as root, as "nobody": the server refuses to run as root), with password authentication,
// and gone with its folder when the object goes.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace halvorn::test {

class PgServer {
public:
    static constexpr const char* USER = "halvorn";
    static constexpr const char* PASSWORD = "s3cret-Pa55";

    PgServer();  // made and started; error() says why not
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the server runs; else why it does not (no PostgreSQL installed, initdb failed...).
    const QString& error() const { return _error; }
    // The server's programs: initdb, pg_ctl, psql, of the newest PostgreSQL installed; empty when none.
    static QString bin_dir();

    // postgresql://USER:password@/postgres?host=<socket folder>, with `password` (USER's own by default).
    QString uri(const QString& password = QLatin1String(PASSWORD)) const;
    // pg_ctl stop (fast) and start again; true when it worked.
    bool stop();
    bool start();
    // The rows psql prints for `sql` (unaligned, tuples only, "|" between values), one a line; a
    // line "ERROR..." when it failed.
    QStringList query(const QString& sql) const;

private:
    bool as_server_user(const QString& program, const QStringList& arguments, int timeout_ms = 60000);

    QTemporaryDir _dir;
    QString _data;
    QString _error;
    bool _running = false;
};

}  // namespace halvorn::test
