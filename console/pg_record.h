// SPDX-License-Identifier: MIT
// One connection to the shared record's PostgreSQL database (libpq): made with timeouts so that a
// server gone quiet can't hold a station for long, its table made when missing and refused when
// it has another schema version, and rows written in one transaction, each once by its key.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct pg_conn;

namespace halvorn {

class PgRecord {
public:
    static constexpr const char* TABLE = "halvorn_boards";
    static constexpr int SCHEMA_VERSION = 1;
    static constexpr int CONNECT_TIMEOUT_S = 5;
    static constexpr int STATEMENT_TIMEOUT_MS = 5000;

    // Why the record can't be used.
    struct Problem {
        enum Kind {
            bad_uri,  // libpq can't read the URI
            unreachable,  // no connection: the server's or the system's words in `error`
            other_version,  // the table has another schema version, named in `error`
            refused,  // the server refused a statement
        };
        Kind kind;
        QString error;
    };

    // `columns` are the table's columns, in the order of each row's values: "key" first, a
    // "time" column holds a timestamp, a "seconds" column a number, every other one text.
    PgRecord(const QString& uri, const QStringList& columns);
    ~PgRecord();
    PgRecord(const PgRecord&) = delete;
    PgRecord& operator=(const PgRecord&) = delete;

    // Connects (when not connected) and makes sure the table is there in this version.
    std::optional<Problem> connect();
    bool connected() const { return _conn != nullptr; }
    // Writes the rows in one transaction; a row whose key is in the table already is left as it
    // is. On any failure the connection is closed, and the next write connects again.
    std::optional<Problem> write(const QList<QStringList>& rows);
    void close();

private:
    std::optional<Problem> prepare_table();
    std::optional<Problem> run(const QByteArray& sql);
    Problem failed(Problem::Kind kind);

    QString _uri;
    QStringList _columns;
    pg_conn* _conn = nullptr;
};

}  // namespace halvorn
