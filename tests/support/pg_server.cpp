// SPDX-License-Identifier: MIT
#include "tests/support/pg_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace halvorn::test {
namespace {

// "nobody"'s user and group ids on Debian.
constexpr const char* NOBODY = "65534";

}  // namespace

// Picks the newest installed version by numeric folder order, so "16" ranks above "9" where string
// order would not. A version folder without pg_ctl is skipped and the next older one is tried. A
// non-numeric folder name reads as 0 and is tried last.
QString PgServer::bin_dir()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

// Runs one server program from bin_dir in the temporary folder, with stdout and stderr merged into
// one stream. On a timeout, a crash or a nonzero exit, that output goes into _error and false is
// returned.
bool PgServer::as_server_user(const QString& program, const QStringList& arguments, int timeout_ms)
{
    QProcess process;
    QStringList command{QDir(bin_dir()).filePath(program)};
    command += arguments;
#ifndef _WIN32
    // As root, the command is wrapped in setpriv so that it runs as nobody with no supplementary
    // groups.
    if (::geteuid() == 0)
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=") + QLatin1String(NOBODY),
                              QStringLiteral("--regid=") + QLatin1String(NOBODY), QStringLiteral("--clear-groups"),
                              QStringLiteral("--")} +
            command;
#endif
    // takeFirst leaves only the arguments in `command`, whether the program is setpriv or the
    // server program itself.
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(_dir.path());
    process.start();
    if (!process.waitForFinished(timeout_ms) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        _error = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()));
        // After a timeout the process may still be running, so it is killed and then waited for
        // before returning.
        process.kill();
        process.waitForFinished();
        return false;
    }
    return true;
}

// In /tmp, whatever TMPDIR says: the server's user must reach it, and a socket's path is short.
PgServer::PgServer() : _dir(QStringLiteral("/tmp/halvorn-pg-XXXXXX"))
{
    // Each failing step stores its reason in _error and returns early, which leaves _running
    // false, so the destructor then stops nothing.
    if (bin_dir().isEmpty()) {
        _error = QStringLiteral("no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/pg_ctl)");
        return;
    }
    if (!_dir.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return;
    }
    // Only a path at this point: initdb creates the data folder itself.
    _data = _dir.filePath(QStringLiteral("data"));
    const QString password_file = _dir.filePath(QStringLiteral("password"));
    QFile password(password_file);
    // initdb reads this file through --pwfile to set USER's password.
    if (!password.open(QIODevice::WriteOnly) || password.write(PASSWORD) < 0) {
        _error = password.errorString();
        return;
    }
    password.close();
#ifndef _WIN32
    // The folder is handed to nobody so that initdb and the server, both run as nobody, can create
    // the data folder and the socket in it. The password file is handed over too, so that initdb
    // can read it.
    if (::geteuid() == 0 && ::chown(QFile::encodeName(_dir.path()).constData(), 65534, 65534) != 0) {
        _error = QStringLiteral("can't hand the folder to nobody");
        return;
    }
    if (::geteuid() == 0)
        ::chown(QFile::encodeName(password_file).constData(), 65534, 65534);
#endif
    // Password authentication with scram-sha-256, no fsync, UTF8 encoding and the C locale.
    if (!as_server_user(QStringLiteral("initdb"),
                        {QStringLiteral("-D"), _data, QStringLiteral("-U"), QLatin1String(USER),
                         QStringLiteral("--pwfile=") + password_file, QStringLiteral("--auth=scram-sha-256"),
                         QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                         QStringLiteral("--locale=C")}))
        return;
    QFile conf(_data + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append)) {
        _error = conf.errorString();
        return;
    }
    // An empty listen_addresses turns TCP off. The socket goes into the temporary folder, which
    // uri() and query() then use as the host.
    conf.write("listen_addresses = ''\nunix_socket_directories = '" + QFile::encodeName(_dir.path()) +
               "'\nmax_connections = 50\n");
    conf.close();
    // Its result is recorded in _running and _error.
    start();
}

PgServer::~PgServer()
{
    // Stops the server only while it runs; QTemporaryDir then removes the folder with everything
    // in it.
    if (_running)
        stop();
}

bool PgServer::start()
{
    // -w waits until the server accepts connections, and the log goes to server.log. A success
    // clears any _error left by an earlier failure.
    _running =
        as_server_user(QStringLiteral("pg_ctl"),
                       {QStringLiteral("-D"), _data, QStringLiteral("-l"), _dir.filePath(QStringLiteral("server.log")),
                        QStringLiteral("-w"), QStringLiteral("start")});
    if (_running)
        _error.clear();
    return _running;
}

bool PgServer::stop()
{
    const bool stopped = as_server_user(QStringLiteral("pg_ctl"),
                                        {QStringLiteral("-D"), _data, QStringLiteral("-m"), QStringLiteral("fast"),
                                         QStringLiteral("-w"), QStringLiteral("stop")});
    // Clears _running only when the stop worked; after a failed stop the destructor still tries
    // again.
    _running = _running && !stopped;
    return stopped;
}

QString PgServer::uri(const QString& password) const
{
    return QStringLiteral("postgresql://%1:%2@/postgres?host=%3").arg(QLatin1String(USER), password, _dir.path());
}

QStringList PgServer::query(const QString& sql) const
{
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PGPASSWORD gives psql USER's password, so it never prompts.
    env.insert(QStringLiteral("PGPASSWORD"), QLatin1String(PASSWORD));
    psql.setProcessEnvironment(env);
    psql.setProcessChannelMode(QProcess::MergedChannels);
    // -X skips psqlrc and -q drops notices. -A and -t print bare rows. ON_ERROR_STOP makes a
    // failing statement end psql with a nonzero exit.
    psql.start(QDir(bin_dir()).filePath(QStringLiteral("psql")),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), _dir.path(),
                QStringLiteral("-U"), QLatin1String(USER), QStringLiteral("-d"), QStringLiteral("postgres"),
                QStringLiteral("-c"), sql});
    psql.waitForFinished(60000);
    // SkipEmptyParts drops the blank pieces left by newlines, so a query returning no rows gives
    // an empty list. "select 1, 'a'" gives ["1|a"].
    QStringList lines = QString::fromUtf8(psql.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Because the output is merged, psql's own error message follows this line.
    if (psql.exitCode() != 0)
        lines.prepend(QStringLiteral("ERROR (psql exit %1)").arg(psql.exitCode()));
    return lines;
}

}  // namespace halvorn::test
