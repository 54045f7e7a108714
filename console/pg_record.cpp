// SPDX-License-Identifier: MIT
#include "console/pg_record.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace halvorn {
namespace {

// simplified() joins libpq's message, which often ends in a newline and can span lines, into one
// line.
QString words(const char* message) { return QString::fromUtf8(message).simplified(); }

struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Double quotes keep the name's case and let column names such as key and time be used as they
// are.
QByteArray quoted(const QString& name) { return '"' + name.toUtf8() + '"'; }

QByteArray column_type(const QString& name)
{
    // The insert's ON CONFLICT ("key") needs a column named key among the columns, made the
    // primary key here.
    if (name == QLatin1String("key"))
        return "text PRIMARY KEY";
    if (name == QLatin1String("time"))
        return "timestamptz";
    if (name == QLatin1String("seconds"))
        return "double precision";
    return "text";
}

QByteArray version_mark()
{
    // This text is stored as the table's comment and must match exactly for an existing table to
    // be used.
    return QByteArray("halvorn-flash record, schema ") + QByteArray::number(PgRecord::SCHEMA_VERSION);
}

// Stations starting together agree on who makes the table.
constexpr const char* TABLE_LOCK = "SELECT pg_advisory_xact_lock(7419263301)";

}  // namespace

PgRecord::PgRecord(const QString& uri, const QStringList& columns) : _uri(uri), _columns(columns) { }

PgRecord::~PgRecord() { close(); }

void PgRecord::close()
{
    if (_conn)
        PQfinish(_conn);
    _conn = nullptr;
}

// The message is read before close(), since closing frees the connection that holds it; any
// failure leaves no connection, so the next write() connects and prepares again.
PgRecord::Problem PgRecord::failed(Problem::Kind kind)
{
    Problem problem{kind, words(PQerrorMessage(_conn))};
    close();
    return problem;
}

std::optional<PgRecord::Problem> PgRecord::connect()
{
    // An open connection is reused as it is; the table was already prepared when it was opened.
    if (_conn)
        return std::nullopt;
    const QByteArray uri = _uri.toUtf8();
    char* parse_error = nullptr;
    // The URI is parsed first so that a malformed one is reported as bad_uri, not as an
    // unreachable server; with no parse message libpq ran out of memory.
    if (PQconninfoOption* options = PQconninfoParse(uri.constData(), &parse_error)) {
        PQconninfoFree(options);
    } else {
        Problem problem{Problem::bad_uri, parse_error ? words(parse_error) : QStringLiteral("out of memory")};
        PQfreemem(parse_error);
        return problem;
    }
    // What the URI says wins over these: they come before it.
    const QByteArray timeout = QByteArray::number(CONNECT_TIMEOUT_S);
    // tcp_user_timeout counts milliseconds, so this is twice the connect timeout.
    const QByteArray user_timeout = QByteArray::number(CONNECT_TIMEOUT_S * 2000);
    const char* keys[] = {"connect_timeout",  "tcp_user_timeout", "keepalives_idle",
                          "application_name", "dbname",           nullptr};
    const char* values[] = {timeout.constData(), user_timeout.constData(), "5",
                            "halvorn-flash",     uri.constData(),          nullptr};
    // With expand_dbname set to 1, libpq reads the dbname value as a full connection string, so
    // the URI's settings override the keys before it.
    _conn = PQconnectdbParams(keys, values, 1);
    if (!_conn)
        return Problem{Problem::unreachable, QStringLiteral("out of memory")};
    if (PQstatus(_conn) != CONNECTION_OK)
        return failed(Problem::unreachable);
    // The statement timeout covers every later statement on this connection.
    if (auto problem = run("SET statement_timeout = " + QByteArray::number(STATEMENT_TIMEOUT_MS)))
        return problem;
    return prepare_table();
}

std::optional<PgRecord::Problem> PgRecord::run(const QByteArray& sql)
{
    const Result result(PQexec(_conn, sql.constData()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return std::nullopt;
    // A failed statement with the connection still up means the server refused it; otherwise the
    // connection was lost.
    return failed(PQstatus(_conn) == CONNECTION_OK ? Problem::refused : Problem::unreachable);
}

std::optional<PgRecord::Problem> PgRecord::prepare_table()
{
    // The table check, its creation and its comment run in one transaction behind an advisory lock
    // held until COMMIT or ROLLBACK, so only one of several stations starting together creates the
    // table.
    if (auto problem = run("BEGIN"))
        return problem;
    if (auto problem = run(TABLE_LOCK))
        return problem;
    const QByteArray table = TABLE;
    const QByteArray ask =
        "SELECT to_regclass('" + table + "') IS NOT NULL, obj_description(to_regclass('" + table + "'), 'pg_class')";
    const Result found(PQexec(_conn, ask.constData()));
    if (PQresultStatus(found.get()) != PGRES_TUPLES_OK)
        return failed(Problem::refused);
    // PQgetvalue gives "t" for a true boolean, so exists holds only when the table was found.
    const bool exists = QByteArray(PQgetvalue(found.get(), 0, 0)) == "t";
    const QByteArray mark = PQgetisnull(found.get(), 0, 1) ? QByteArray() : QByteArray(PQgetvalue(found.get(), 0, 1));
    // A table without this program's mark, or with another schema's, is left untouched; the
    // problem names the mark found, or "none".
    if (exists && mark != version_mark()) {
        run("ROLLBACK");
        close();
        return Problem{Problem::other_version, mark.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(mark)};
    }
    if (!exists) {
        QByteArrayList definitions;
        for (const QString& column : _columns)
            definitions.append(quoted(column) + ' ' + column_type(column));
        if (auto problem = run("CREATE TABLE " + table + " (" + definitions.join(", ") + ")"))
            return problem;
        if (auto problem = run("COMMENT ON TABLE " + table + " IS '" + version_mark() + "'"))
            return problem;
    }
    if (auto problem = run("COMMIT"))
        return problem;
    QByteArrayList names;
    QByteArrayList places;
    for (qsizetype i = 0; i < _columns.size(); ++i) {
        names.append(quoted(_columns[i]));
        places.append('$' + QByteArray::number(i + 1));
    }
    // ON CONFLICT DO NOTHING skips a row whose key is already stored, so writing the same rows
    // again leaves one copy of each.
    const QByteArray insert = "INSERT INTO " + table + " (" + names.join(", ") + ") VALUES (" + places.join(", ") +
        ") ON CONFLICT (\"key\") DO NOTHING";
    // The statement is prepared on this connection only, under the name "row"; with no parameter
    // types given, the server infers them from the columns.
    const Result prepared(PQprepare(_conn, "row", insert.constData(), static_cast<int>(_columns.size()), nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        return failed(Problem::refused);
    return std::nullopt;
}

std::optional<PgRecord::Problem> PgRecord::write(const QList<QStringList>& rows)
{
    // Connects, checks the table and prepares the insert on the first call, or after a failure
    // closed the connection.
    if (auto problem = connect())
        return problem;
    // All rows go in one transaction: a failing row closes the connection before COMMIT, so the
    // server keeps none of them.
    if (auto problem = run("BEGIN"))
        return problem;
    for (const QStringList& row : rows) {
        std::vector<QByteArray> bytes;
        std::vector<const char*> values;
        // All bytes are made before any pointer is taken, so the pointers in values refer to
        // elements that no longer move; row.value() gives an empty text for a missing cell.
        for (qsizetype i = 0; i < _columns.size(); ++i)
            bytes.push_back(row.value(i).toUtf8());
        for (qsizetype i = 0; i < _columns.size(); ++i)
            values.push_back(row.value(i).isEmpty() ? nullptr : bytes[i].constData());  // an empty text is NULL
        const Result result(
            PQexecPrepared(_conn, "row", static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            return failed(PQstatus(_conn) == CONNECTION_OK ? Problem::refused : Problem::unreachable);
    }
    return run("COMMIT");
}

}  // namespace halvorn
