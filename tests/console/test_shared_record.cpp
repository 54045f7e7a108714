// SPDX-License-Identifier: MIT
// The shared record of a line of stations against a real PostgreSQL server, started for the test
// in a temporary folder: real halvorn-flash processes beside the fake esptool write into one table.
//
// | case                 | what it guards                                                         |
// |----------------------|------------------------------------------------------------------------|
// | several_stations     | four stations at once, 200 boards: each a row, none lost, none twice    |
// | sent_again           | a row written again (a lost acknowledgement) is not a second row        |
// | server_restart       | server stopped mid-line: behind said, rows spooled, sent once when back |
// | left_in_the_spool    | server gone at the end: rows counted, exit 6; the next run sends them   |
// | other_version        | a table of another schema version (or none) refused at the start, exit 6 |
// | refused_at_the_start | wrong URI, wrong password, unreachable or silent host: own message, exit 6, no password |
// | columns              | the row holds the station, key, seat, log and the report's values       |
#include "console/pg_record.h"
#include "console/record_uri.h"
#include "console/shared_record.h"
#include "tests/support/fake_tool.h"
#include "tests/support/pg_server.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace halvorn;
using namespace halvorn::test;

namespace {

// The program under test is expected next to this test's executable.
QString program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("halvorn-flash-listed"));
}

// Builds a "--port" pair per board; for prefix "S0_" and count 2 it gives --port /dev/ttyS0_0
// --port /dev/ttyS0_1.
QStringList ports(const QString& prefix, int count)
{
    QStringList arguments;
    for (int i = 0; i < count; ++i)
        arguments << QStringLiteral("--port") << QStringLiteral("/dev/tty%1%2").arg(prefix).arg(i);
    return arguments;
}

// A TCP port on 127.0.0.1 that the system takes connections on (its backlog) and nobody answers.
struct Silent {
    // The socket is made in the member initializer, before the constructor body. If it fails, fd
    // is negative, port stays 0, and the test stops at its port > 0 check.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    Silent()
    {
        sockaddr_in address{};
        // sin_port stays 0 from the zero initializer, so bind lets the system pick a free port,
        // and getsockname reads it back.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // listen lets the system complete connections into the backlog of 4, but nothing ever
        // accepts or answers, so a client waits until its own timeout.
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~Silent() { ::close(fd); }
    Silent(const Silent&) = delete;
    Silent& operator=(const Silent&) = delete;
};

// Gives -1 when the query doesn't return exactly one row, so a failed query fails the comparison
// instead of passing as 0.
int count_rows(const PgServer& server, const QString& where = QStringLiteral("true"))
{
    const QStringList rows = server.query(QStringLiteral("SELECT count(*) FROM halvorn_boards WHERE ") + where);
    return rows.size() == 1 ? rows.first().toInt() : -1;
}

}  // namespace

class TestSharedRecord : public QObject {
    Q_OBJECT

    std::unique_ptr<PgServer> _server;
    // One temporary folder serves the whole test case: the temp root, the ports file, the package
    // and every station's spool.
    QTemporaryDir _work;
    QString _package;
    QString _ports_file;

    // code stays -1 when the process crashed or had to be killed.
    struct Finished {
        int code = -1;
        QString out;
    };

    // Output and errors are merged so that one read gets everything the program printed. A QVERIFY
    // failure here returns only from this helper; the test that called it goes on.
    void start(QProcess& process, const QStringList& arguments)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program(), arguments);
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    }

    // The process gets two minutes and is then killed. A crash or kill gives code -1 rather than
    // an exit code.
    Finished run(const QStringList& arguments)
    {
        QProcess process;
        start(process, arguments);
        if (!process.waitForFinished(120000))
            process.kill();
        // The second wait reaps the process after a kill, so its status and output can be read.
        process.waitForFinished();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAll())};
    }

    QStringList station(const QString& name, const QString& spool)
    {
        return {QStringLiteral("--lang"),    QStringLiteral("en"),
                QStringLiteral("--report"),  _server->uri(),
                QStringLiteral("--station"), name,
                QStringLiteral("--spool"),   spool};
    }

    QString spool(const QString& name) const { return _work.filePath(name + QStringLiteral(".spool.csv")); }

    // Rewrites the file named by HALVORN_TEST_PORTS, one device per line with "303a" and a
    // description; an empty list leaves the file empty, so no board is plugged.
    void plug(const QStringList& devices)
    {
        QFile out(_ports_file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString& device : devices)
            out.write(device.toUtf8() + "\t303a\tUSB JTAG/serial debug unit\n");
    }

    // seen keeps growing across calls, so text printed before a wait still counts, and the output
    // is polled every 100 ms. On a timeout everything seen is logged to show where the program
    // stood.
    static bool wait_for(QProcess& process, QString& seen, const QString& wanted, int timeout_ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains(wanted) && clock.elapsed() < timeout_ms) {
            process.waitForReadyRead(100);
            seen += QString::fromUtf8(process.readAll());
        }
        if (!seen.contains(wanted))
            qWarning("waited for %s in:\n%s", qPrintable(wanted), qPrintable(seen));
        return seen.contains(wanted);
    }

    // Looks up the English catalogue text, so that expected messages follow the catalogue instead
    // of copies of it.
    QString said(const char* key) const { return text(QStringLiteral("en"), QLatin1String(key)); }

private slots:
    // Runs once for the whole case: it sets the temp root, points the program at the ports file,
    // builds the package and starts the server, and stops the test case if the server didn't
    // start.
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        use_temp_root(_work.path());
        _ports_file = _work.filePath(QStringLiteral("ports.txt"));
        qputenv("HALVORN_TEST_PORTS", QFile::encodeName(_ports_file));
        _package = write_good_package(_work.path(), QStringLiteral("station_V1.4.2.zip"));
        QVERIFY(!_package.isEmpty());
        _server = std::make_unique<PgServer>();
        QVERIFY2(_server->error().isEmpty(), qPrintable(_server->error()));
    }

    // Before each test, every board is unplugged and the table is dropped, so no test sees
    // another's rows or schema.
    void init()
    {
        plug({});
        _server->query(QStringLiteral("DROP TABLE IF EXISTS halvorn_boards"));
    }

    void several_stations()
    {
        FakeTool tool;
        // Each test's fake tool answers the CHECK step with the recorded chip-id output from the
        // fixture.
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        constexpr int STATIONS = 4;
        constexpr int BOARDS = 50;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int s = 0; s < STATIONS; ++s) {
            const QString name = QStringLiteral("st%1").arg(s + 1);
            processes.push_back(std::make_unique<QProcess>());
            // All four stations are started before any is waited on, so they write into the table
            // at the same time; each gets 50 ports with its own prefix.
            start(*processes.back(),
                  station(name, spool(name)) + ports(QStringLiteral("S%1_").arg(s), BOARDS) + QStringList{_package});
        }
        for (int s = 0; s < STATIONS; ++s) {
            QProcess& process = *processes[s];
            QVERIFY(process.waitForFinished(180000));
            const QString out = QString::fromUtf8(process.readAll());
            QVERIFY2(process.exitCode() == 0, qPrintable(out.right(3000)));
            // Only the part of the "behind" message before its first colon is looked for, which is
            // the fixed wording before any filled-in value.
            QVERIFY2(!out.contains(said("console_record_behind").section(QLatin1Char(':'), 0, 0)), qPrintable(out));
        }
        // Rows, distinct keys and distinct station-port pairs must all equal 200, so no board is
        // missing and none is written twice.
        QCOMPARE(count_rows(*_server), STATIONS * BOARDS);
        QCOMPARE(_server->query(QStringLiteral("SELECT count(DISTINCT key) FROM halvorn_boards")),
                 QStringList{QString::number(STATIONS * BOARDS)});
        QCOMPARE(_server->query(QStringLiteral("SELECT count(DISTINCT (station, port)) FROM halvorn_boards")),
                 QStringList{QString::number(STATIONS * BOARDS)});
        for (int s = 0; s < STATIONS; ++s)
            QCOMPARE(count_rows(*_server, QStringLiteral("station = 'st%1'").arg(s + 1)), BOARDS);
    }

    void sent_again()
    {
        // The record is driven directly, without a process, to resend a batch the way a lost
        // acknowledgement would make the program do.
        PgRecord record(_server->uri(), shared_record_columns());
        QCOMPARE(record.connect(), std::nullopt);
        QList<QStringList> rows;
        for (int i = 0; i < 3; ++i) {
            // Every column not set below stays empty; key is column 0 and station column 1.
            QStringList row(shared_record_columns().size());
            row[0] = QStringLiteral("st1/%1").arg(i);
            row[1] = QStringLiteral("st1");
            row[shared_record_columns().indexOf("time")] = QStringLiteral("2026-12-18T03:00:00Z");
            row[shared_record_columns().indexOf("result")] = QStringLiteral("success");
            rows.append(row);
        }
        QCOMPARE(record.write(rows), std::nullopt);
        // The acknowledgement lost: all of it again, with one row more.
        rows.append(rows.first());
        rows.last()[0] = QStringLiteral("st1/3");
        QCOMPARE(record.write(rows), std::nullopt);
        QCOMPARE(count_rows(*_server), 4);
    }

    void server_restart()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        // The spool is removed first, so rows left by an earlier test can't be counted as this
        // run's.
        QFile::remove(spool(QStringLiteral("line")));
        QProcess process;
        start(process,
              station(QStringLiteral("line"), spool(QStringLiteral("line"))) +
                  QStringList{QStringLiteral("--wait"), _package});
        QString seen;
        // With --wait the program keeps listening, so the test waits for its waiting message
        // before plugging boards in.
        QVERIFY(wait_for(process, seen, QStringLiteral("Waiting for Espressif boards.")));
        plug({QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyACM1"), QStringLiteral("/dev/ttyACM2")});
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 3, failed: 0")));
        // The rows may reach the table after the summary line is printed, so the count is retried
        // for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(count_rows(*_server), 3, 10000);

        // With the server stopped, the next three boards must still be flashed and the program
        // must say the record falls behind.
        QVERIFY2(_server->stop(), qPrintable(_server->error()));
        plug({QStringLiteral("/dev/ttyACM3"), QStringLiteral("/dev/ttyACM4"), QStringLiteral("/dev/ttyACM5")});
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 6, failed: 0")));
        QVERIFY(wait_for(process, seen, QStringLiteral("The shared record falls behind:")));
        // The message about the server must not show the password from the URI.
        QVERIFY2(!seen.contains(QLatin1String(PgServer::PASSWORD)), qPrintable(seen));

        QVERIFY2(_server->start(), qPrintable(_server->error()));
        // After the restart the program says it caught up, and by then the 3 spooled rows are in,
        // making 6.
        QVERIFY(wait_for(process, seen, said("console_record_caught_up")));
        QCOMPARE(count_rows(*_server), 6);
        plug({QStringLiteral("/dev/ttyACM6"), QStringLiteral("/dev/ttyACM7")});
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 8, failed: 0")));
        // terminate ends the waiting run, and a clean stop is expected to exit with 0 with all 8
        // rows in the table.
        process.terminate();
        QVERIFY(process.waitForFinished(20000));
        seen += QString::fromUtf8(process.readAll());
        QVERIFY2(process.exitCode() == 0, qPrintable(seen));
        QCOMPARE(count_rows(*_server), 8);
        QCOMPARE(_server->query(QStringLiteral("SELECT count(DISTINCT port) FROM halvorn_boards")), QStringList{"8"});
    }

    void left_in_the_spool()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        // The write step sleeps 1.5 s, so the server can be stopped while the three boards are
        // still being written.
        tool.set("WRITE", "SLEEP_MS", "1500");
        const QString path = spool(QStringLiteral("late"));
        QFile::remove(path);
        QProcess process;
        start(process, station(QStringLiteral("late"), path) + ports(QStringLiteral("L"), 3) + QStringList{_package});
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("Writing firmware.")));
        QVERIFY2(_server->stop(), qPrintable(_server->error()));
        QVERIFY(process.waitForFinished(60000));
        seen += QString::fromUtf8(process.readAll());
        // Rows still in the spool at the end give exit 6 and a message naming their count, 3, and
        // the spool's path.
        QVERIFY2(process.exitCode() == 6, qPrintable(seen));
        QVERIFY2(seen.contains(fill(fill(said("console_record_left"), "count", "3"), "path", path)), qPrintable(seen));
        QVERIFY2(!seen.contains(QLatin1String(PgServer::PASSWORD)), qPrintable(seen));

        QVERIFY2(_server->start(), qPrintable(_server->error()));
        tool.set("WRITE", "SLEEP_MS", "0");
        // The next run on the same spool sends the 3 rows left behind as well as its own board: 4
        // rows, 3 of them from the L ports, each key once.
        const Finished next =
            run(station(QStringLiteral("late"), path) + ports(QStringLiteral("M"), 1) + QStringList{_package});
        QVERIFY2(next.code == 0, qPrintable(next.out));
        QCOMPARE(count_rows(*_server), 4);
        QCOMPARE(count_rows(*_server, QStringLiteral("port LIKE '/dev/ttyL%'")), 3);
        QCOMPARE(_server->query(QStringLiteral("SELECT count(DISTINCT key) FROM halvorn_boards")), QStringList{"4"});
    }

    void other_version_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("named");
        QTest::newRow("a later schema") << "COMMENT ON TABLE halvorn_boards IS 'halvorn-flash record, schema 2'"
                                        << "halvorn-flash record, schema 2";
        QTest::newRow("another program's table") << ""
                                                 << "none";
    }

    void other_version()
    {
        QFETCH(QString, comment);
        QFETCH(QString, named);
        FakeTool tool;
        // The table has the expected name but neither the expected columns nor the schema comment,
        // unless the row adds a comment.
        _server->query(QStringLiteral("CREATE TABLE halvorn_boards (key text PRIMARY KEY, made text)"));
        if (!comment.isEmpty())
            _server->query(comment);
        const Finished finished = run(station(QStringLiteral("v"), spool(QStringLiteral("v"))) +
                                      ports(QStringLiteral("V"), 1) + QStringList{_package});
        QCOMPARE(finished.code, 6);
        QVERIFY2(finished.out.contains(QStringLiteral("is of another version (%1)").arg(named)),
                 qPrintable(finished.out));
        // The check comes before any board is flashed, and the table is left without rows.
        QCOMPARE(tool.runs().size(), 0);  // no board flashed
        QCOMPARE(_server->query(QStringLiteral("SELECT count(*) FROM halvorn_boards")), QStringList{"0"});
    }

    void refused_at_the_start_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("message");  // the start of the line that says it
        QTest::addColumn<QString>("words");  // what libpq said, in part
        // %1 is replaced below with the password, %2 with the server's socket folder and %3 with
        // the silent port; "colour" is a query parameter that libpq can't read.
        QTest::newRow("a wrong URI") << "postgresql://halvorn:%1@/postgres?colour=blue"
                                     << "The shared record's address can't be read:"
                                     << "invalid URI query parameter";
        QTest::newRow("a wrong password") << "postgresql://halvorn:%1-wrong@/postgres?host=%2"
                                          << "The shared record can't be written:"
                                          << "password authentication failed";
        QTest::newRow("an unreachable host") << "postgresql://halvorn:%1@127.0.0.1:9/postgres"
                                             << "The shared record can't be written:"
                                             << "refused";
        // A port that takes the connection and never answers, as a hung server does: the connect
        // timeout ends the wait.
        QTest::newRow("a server that never answers") << "postgresql://halvorn:%1@127.0.0.1:%3/postgres"
                                                     << "The shared record can't be written:"
                                                     << "timeout expired";
    }

    void refused_at_the_start()
    {
        QFETCH(QString, uri);
        QFETCH(QString, message);
        QFETCH(QString, words);
        FakeTool tool;
        // The socket folder is whatever follows "host=" in the server's URI.
        const QString socket_dir = _server->uri().section(QStringLiteral("host="), 1);
        const Silent silent;
        QVERIFY(silent.port > 0);
        // The row's URI is copied first because QString::replace changes the string it is called
        // on.
        const QString full = QString(uri)
                                 .replace(QStringLiteral("%1"), QLatin1String(PgServer::PASSWORD))
                                 .replace(QStringLiteral("%2"), socket_dir)
                                 .replace(QStringLiteral("%3"), QString::number(silent.port));
        QElapsedTimer clock;
        clock.start();
        const Finished finished = run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--report"), full,
                                       QStringLiteral("--spool"), spool(QStringLiteral("r")), QStringLiteral("--port"),
                                       QStringLiteral("/dev/ttyR0"), _package});
        QCOMPARE(finished.code, 6);
        // The message must be followed by the masked URI, and the password must appear nowhere in
        // the output.
        QVERIFY2(finished.out.contains(message + QLatin1Char(' ') + masked_uri(full)), qPrintable(finished.out));
        // Even the silent port must end the run within 15 s, so the connect timeout bounds the
        // wait.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(finished.out.contains(words), qPrintable(finished.out));
        QVERIFY2(!finished.out.contains(QLatin1String(PgServer::PASSWORD)), qPrintable(finished.out));
        // No board is flashed when the record is refused at the start.
        QCOMPARE(tool.runs().size(), 0);
    }

    void columns()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        QTemporaryDir logs;
        const Finished finished = run(station(QStringLiteral("cols"), spool(QStringLiteral("cols"))) +
                                      QStringList{QStringLiteral("--log-dir"), logs.path(), QStringLiteral("--port"),
                                                  QStringLiteral("/dev/ttyACM0"), _package});
        QVERIFY2(finished.code == 0, qPrintable(finished.out));
        // The two boolean columns come back as "t". The query output is split on '|' below, so the
        // columns are expected joined by that character.
        const QStringList row = _server->query(
            QStringLiteral("SELECT station, key LIKE 'cols/%', port, seat IS NULL, mac, result, version, log FROM "
                           "halvorn_boards"));
        QCOMPARE(row.size(), 1);
        const QStringList values = row.first().split(QLatin1Char('|'));
        QCOMPARE(values.mid(0, 7),
                 (QStringList{"cols", "t", "/dev/ttyACM0", "t", "7c:df:a1:e0:5a:10", "success", "V1.4.2"}));
        // The log column names a file that starts with the MAC address, with colons turned into
        // underscores, and that file must exist in the log folder.
        QVERIFY2(values.value(7).startsWith(QStringLiteral("7c_df_a1_e0_5a_10_")), qPrintable(row.first()));
        QVERIFY(QFile::exists(QDir(logs.path()).filePath(values.value(7))));
    }
};

QTEST_GUILESS_MAIN(TestSharedRecord)
#include "test_shared_record.moc"
