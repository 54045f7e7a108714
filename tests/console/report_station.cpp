// SPDX-License-Identifier: MIT
// One station on a shared report, as a process of its own, for the tests of stations that share one:
//   report_station check PATH [STALL_MS]          checks the report, the header's write held back STALL_MS
//   report_station append PATH PORT [ROOM STALL_MS]  appends a board's line; given ROOM, the disk takes
//                                                 ROOM bytes of it, the station says "stalled" and waits
//                                                 STALL_MS, then the disk refuses the rest
// Prints "ok" or what went wrong; exits with 0 or 1.
#include "console/board_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>

#include <cstdio>

using namespace halvorn;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString& path = args[1];
    std::optional<QString> error;
    if (args[0] == QLatin1String("check")) {
        const unsigned long stall_ms = args.value(2).toULong();
        BoardReport report(path, [stall_ms](QFile& file, const char* data, qint64 size) {
            QThread::msleep(stall_ms);
            return file.write(data, size);
        });
        if (const std::optional<ReportProblem> problem = report.check())
            error = report_problem_text(QStringLiteral("en"), path, *problem);
    } else {
        BoardReport::Writer writer;
        if (args.size() == 5) {
            const qint64 room = args[3].toLongLong();
            const unsigned long stall_ms = args[4].toULong();
            writer = [room, stall_ms, taken = false](QFile& file, const char* data, qint64 size) mutable -> qint64 {
                if (taken)
                    return -1;
                taken = true;
                const qint64 written = file.write(data, std::min(size, room));
                std::puts("stalled");
                std::fflush(stdout);
                QThread::msleep(stall_ms);
                return written;
            };
        }
        BoardRecord record;
        record.time = QDateTime(QDate(2026, 12, 17), QTime(12, 26, 15), Qt::UTC);
        record.host = QStringLiteral("line-3");
        record.port = args.value(2);
        record.result = QStringLiteral("success");
        error = BoardReport(path, writer).append(record);
    }
    std::puts(error ? qPrintable(*error) : "ok");
    return error ? 1 : 0;
}
