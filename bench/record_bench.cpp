// SPDX-License-Identifier: MIT
// Figure 8: the shared record of a line of stations, on a real PostgreSQL server started in a
// temporary folder (a Unix socket, the server's defaults: every commit flushed to the disk):
//   a. one board's row: from the station handing it over (the spool's write, flushed to the disk)
//      until the database has it and the spool is empty again; median over ROWS rows, bar 20 ms;
//   b. the spool's replay: SPOOLED rows left by a station whose server was away, written when it
//      is back; bar 1 000 rows a second;
//   c. the station's memory: resident memory after WARM rows and after WARM + MORE rows; the
//      bar is that it does not grow with the rows written (under 2 MiB more).
// Prints each figure with its bar; exits with 3 when one is missed, 1 when the server can't start.
#include "console/shared_record.h"
#include "tests/support/pg_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace halvorn;

namespace {

constexpr int ROWS = 300;
constexpr int SPOOLED = 5000;
constexpr int WARM = 300;
constexpr int MORE = 1500;

using Clock = std::chrono::steady_clock;

BoardRecord board(int n)
{
    BoardRecord record;
    record.time = QDateTime::currentDateTimeUtc();
    record.host = QStringLiteral("bench");
    record.port = QStringLiteral("/dev/ttyACM%1").arg(n % 8);
    record.mac = QStringLiteral("7c:df:a1:e0:%1:%2")
                     .arg(n / 256 % 256, 2, 16, QLatin1Char('0'))
                     .arg(n % 256, 2, 16, QLatin1Char('0'));
    record.chip = QStringLiteral("ESP32-S3 (QFN56)");
    record.revision = QStringLiteral("v0.2");
    record.package = QStringLiteral("station_V1.4.2.zip");
    record.sha256 = QString(64, QLatin1Char('a'));
    record.version = QStringLiteral("V1.4.2");
    record.esptool = QStringLiteral("5.3.1");
    record.result = QStringLiteral("success");
    record.seconds = 41.7;
    record.log = QStringLiteral("7c_df_a1_e0_5a_10_20261218T030405.678Z.log");
    return record;
}

bool wait_empty(const SharedRecord& record)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (record.state().waiting > 0) {
        if (Clock::now() > deadline)
            return false;
        QThread::usleep(100);
    }
    return true;
}

long resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int missed = 0;
void bar(const char* what, bool met)
{
    std::printf("  bar %s: %s\n", what, met ? "met" : "MISSED");
    missed += met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::PgServer server;
    if (!server.error().isEmpty()) {
        std::fprintf(stderr, "8. The shared record: no server: %s\n", qPrintable(server.error()));
        return 1;
    }
    QTemporaryDir dir;

    {
        SharedRecord record(server.uri(), QStringLiteral("bench-a"), dir.filePath(QStringLiteral("a.csv")));
        if (const auto problem = record.begin()) {
            std::fprintf(stderr, "8. The shared record: %s\n", qPrintable(problem->error));
            return 1;
        }
        std::vector<double> ms;
        for (int i = 0; i < ROWS; ++i) {
            const auto start = Clock::now();
            if (record.add(board(i)) || !wait_empty(record))
                return 1;
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("8a. One board's row, handed over until the database has it: median %.2f ms, 90th %.2f ms "
                    "(%d rows)\n",
                    ms[ms.size() / 2], ms[ms.size() * 9 / 10], ROWS);
        bar("median <= 20 ms", ms[ms.size() / 2] <= 20.0);
    }

    {
        // What a station leaves in its spool while the server is away, as its spool holds it.
        const QString path = dir.filePath(QStringLiteral("b.csv"));
        QFile spool(path);
        if (!spool.open(QIODevice::WriteOnly))
            return 1;
        spool.write(csv_line(shared_record_columns()));
        for (int i = 0; i < SPOOLED; ++i)
            spool.write(csv_line(QStringList{QStringLiteral("bench-b/%1").arg(i), QStringLiteral("bench-b")} +
                                 record_values(board(i))));
        spool.close();
        const auto start = Clock::now();
        SharedRecord record(server.uri(), QStringLiteral("bench-b"), path);
        if (record.begin() || !wait_empty(record))
            return 1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("8b. The spool's replay: %d rows in %.2f s, %.0f rows/s\n", SPOOLED, seconds, SPOOLED / seconds);
        bar(">= 1000 rows/s", SPOOLED / seconds >= 1000.0);
    }

    {
        SharedRecord record(server.uri(), QStringLiteral("bench-c"), dir.filePath(QStringLiteral("c.csv")));
        if (record.begin())
            return 1;
        for (int i = 0; i < WARM; ++i)
            if (record.add(board(i)) || !wait_empty(record))
                return 1;
        const long warm = resident_kib();
        for (int i = 0; i < MORE; ++i)
            if (record.add(board(i)) || !wait_empty(record))
                return 1;
        const long after = resident_kib();
        std::printf("8c. The station's memory: %ld KiB after %d rows, %ld KiB after %d (%+ld KiB)\n", warm, WARM, after,
                    WARM + MORE, after - warm);
        bar("grows by < 2 MiB", after - warm < 2048);
    }
    const QStringList count = server.query(QStringLiteral("SELECT count(*), count(DISTINCT key) FROM halvorn_boards"));
    const QString expected = QStringLiteral("%1|%1").arg(ROWS + SPOOLED + WARM + MORE);
    std::printf("   rows in the table: %s (each once: %s)\n", qPrintable(count.value(0)),
                count.value(0) == expected ? "yes" : "NO");
    missed += count.value(0) == expected ? 0 : 1;
    return missed > 0 ? 3 : 0;
}
