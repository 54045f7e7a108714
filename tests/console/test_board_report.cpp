// SPDX-License-Identifier: MIT
// The report of every board: its CSV lines, the file they are appended to, and the JSON object
// with the same fields.
//
// | case            | what it guards                                                          |
// |-----------------|-------------------------------------------------------------------------|
// | csv_values      | RFC 4180 quoting: commas, quotes, line ends; UTF-8; CR LF at the end    |
// | header_once     | the header when the file is new or empty, never when it holds lines     |
// | unwritable      | a file that can't be opened says why, at the check and at each line;   |
// |                 | a folder, a device or a pipe is refused as no file, a pipe at once      |
// | cut_back        | a write that stops part way (a full disk) leaves no part of its line    |
// | refused         | a file of another header, or ending without a line end, is not taken    |
// | stations_take_turns | a station's cut-back, held back, keeps another station's line       |
// | one_header      | two stations starting at once on a new file: one header                 |
// | fields          | the values in the header's order; JSON keys the same, empty ones null   |
// | earlier_header  | a report begun before the seat and log columns goes on in its own columns |
#include "console/board_report.h"
#include "tests/support/file_bytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#endif

using namespace halvorn;

namespace {

using halvorn::test::contents;
using halvorn::test::write_file;

const QByteArray HEADER =
    "time,host,port,seat,mac,chip,revision,package,sha256,version,esptool,result,cause,seconds,log\r\n";
// The header of the reports written before the seat and the log were recorded.
const QByteArray EARLIER_HEADER =
    "time,host,port,mac,chip,revision,package,sha256,version,esptool,result,cause,seconds\r\n";

BoardRecord record(const QString& port, const QString& result)
{
    return BoardRecord{QDateTime(QDate(2026, 12, 17), QTime(12, 26, 15), Qt::UTC),
                       QStringLiteral("line-3"),
                       port,
                       {},
                       QStringLiteral("7c:df:a1:e0:5a:10"),
                       QStringLiteral("ESP32-S3 (QFN56)"),
                       QStringLiteral("v0.2"),
                       QStringLiteral("station_V1.4.2.zip"),
                       QStringLiteral("ab12"),
                       QStringLiteral("V1.4.2"),
                       QStringLiteral("5.3.1"),
                       result,
                       {},
                       12.34,
                       {}};
}

// A disk that takes `room` more bytes, then no more, as a full one does: the rest of a write is
// refused.
BoardReport::Writer disk_with_room(qint64 room)
{
    return [room](QFile& file, const char* data, qint64 size) mutable -> qint64 {
        if (room == 0)
            return -1;
        const qint64 written = file.write(data, std::min(size, room));
        room -= written;
        return written;
    };
}

// A station of its own: report_station beside the tests, with `arguments`, started.
void start_station(QProcess& station, const QStringList& arguments)
{
#ifdef _WIN32
    const QString name = QStringLiteral("report_station.exe");
#else
    const QString name = QStringLiteral("report_station");
#endif
    station.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    station.setArguments(arguments);
    station.start();
}

// What a station said, once it has ended.
QByteArray station_said(QProcess& station)
{
    if (!station.waitForFinished(20000))
        station.kill();
    return station.readAllStandardOutput().trimmed();
}

#ifndef _WIN32
// The file size limit of this process set to `limit` bytes while it lives, with the signal a write
// past it raises ignored: the write then stops short, as on a full disk, and the next one fails with
// EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 limit)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &_before);
        rlimit lowered = _before;
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _before{};
};
#endif

}  // namespace

class TestBoardReport : public QObject {
    Q_OBJECT

private slots:
    void csv_values_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << QStringList{"a", "b", ""} << QByteArray("a,b,\r\n");
        QTest::newRow("comma") << QStringList{"Station 1, bench 2", "x"} << QByteArray("\"Station 1, bench 2\",x\r\n");
        QTest::newRow("quotes doubled") << QStringList{"say \"hi\""} << QByteArray("\"say \"\"hi\"\"\"\r\n");
        QTest::newRow("line ends") << QStringList{"one\ntwo", "three\rfour"}
                                   << QByteArray("\"one\ntwo\",\"three\rfour\"\r\n");
        QTest::newRow("Cyrillic in UTF-8")
            << QStringList{QString::fromUtf8("прошивка.zip")} << QByteArray("прошивка.zip\r\n");
    }

    void csv_values()
    {
        QFETCH(QStringList, values);
        QFETCH(QByteArray, line);
        QCOMPARE(csv_line(values), line);
    }

    void header_once()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("boards.csv"));
        BoardReport report(path);
        QCOMPARE(report.check(), std::nullopt);
        QCOMPARE(contents(path), HEADER);
        QCOMPARE(report.check(), std::nullopt);
        QCOMPARE(report.append(record(QStringLiteral("COM5"), QStringLiteral("success"))), std::nullopt);
        QCOMPARE(report.append(record(QStringLiteral("COM7"), QStringLiteral("flash_error"))), std::nullopt);
        const QByteArray first = "2026-12-17T12:26:15Z,line-3,COM5,,7c:df:a1:e0:5a:10,ESP32-S3 (QFN56),v0.2,"
                                 "station_V1.4.2.zip,ab12,V1.4.2,5.3.1,success,,12.3,\r\n";
        QCOMPARE(contents(path),
                 HEADER + first + QByteArray(first).replace("COM5", "COM7").replace("success", "flash_error"));

        // A report another run began gets no second header.
        BoardReport again(path);
        QCOMPARE(again.check(), std::nullopt);
        QCOMPARE(again.append(record(QStringLiteral("COM9"), QStringLiteral("success"))), std::nullopt);
        QCOMPARE(contents(path).count("time,host"), 1);
        QCOMPARE(contents(path).count("\r\n"), 4);

        // An empty file is a new one.
        QFile empty(dir.filePath(QStringLiteral("empty.csv")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QCOMPARE(BoardReport(empty.fileName()).check(), std::nullopt);
        QCOMPARE(contents(empty.fileName()), HEADER);
    }

    void unwritable_data()
    {
        QTest::addColumn<QString>("where");  // in the test's folder, or a path of the system's
        QTest::addColumn<int>("kind");
        QTest::newRow("in a missing folder") << "missing/boards.csv" << int(ReportProblem::unwritable);
        QTest::newRow("a folder") << "folder" << int(ReportProblem::not_a_file);
#ifndef _WIN32
        QTest::newRow("a pipe") << "pipe" << int(ReportProblem::not_a_file);
        QTest::newRow("/dev/null") << "/dev/null" << int(ReportProblem::not_a_file);
        QTest::newRow("/dev/full") << "/dev/full" << int(ReportProblem::not_a_file);
#else
        QTest::newRow("NUL") << "//./NUL" << int(ReportProblem::not_a_file);
#endif
    }

    void unwritable()
    {
        QFETCH(QString, where);
        QFETCH(int, kind);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
#ifndef _WIN32
        // No reader ever opens it: a report that waited for one would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
#endif
        BoardReport report(QDir(dir.path()).filePath(where));
        const std::optional<ReportProblem> checked = report.check();
        QVERIFY(checked);
        QCOMPARE(int(checked->kind), kind);
        if (kind == ReportProblem::unwritable)
            QVERIFY(!checked->error.isEmpty());
        QVERIFY(report.append(record(QStringLiteral("COM5"), QStringLiteral("success"))));
    }

    void stations_take_turns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("boards.csv"));
        QCOMPARE(BoardReport(path).check(), std::nullopt);
        // COM5's station has 40 bytes of its line on the disk when the disk fills, and is held
        // there before it cuts them back; COM7's station appends its line meanwhile.
        QProcess cut_back;
        start_station(
            cut_back,
            {QStringLiteral("append"), path, QStringLiteral("COM5"), QStringLiteral("40"), QStringLiteral("700")});
        QVERIFY(cut_back.waitForReadyRead(20000));
        QCOMPARE(cut_back.readLine().trimmed(), QByteArray("stalled"));
        QProcess other;
        start_station(other, {QStringLiteral("append"), path, QStringLiteral("COM7")});
        QCOMPARE(station_said(other), QByteArray("ok"));
        QVERIFY(station_said(cut_back) != "ok");
        const QList<QByteArray> lines = contents(path).split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0] + '\n', HEADER);
        QVERIFY2(lines[1].startsWith("2026-12-17T12:26:15Z,line-3,COM7,") && lines[1].endsWith("success,,0.0,\r"),
                 lines[1].constData());
        QCOMPARE(lines[2], QByteArray());
    }

    void one_header()
    {
        // Each station's header reaches the disk 50 ms after it found the file new, so that two
        // stations not taking turns both find it new.
        for (int trial = 0; trial < 10; ++trial) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("boards.csv"));
            QProcess first;
            QProcess second;
            start_station(first, {QStringLiteral("check"), path, QStringLiteral("50")});
            start_station(second, {QStringLiteral("check"), path, QStringLiteral("50")});
            QCOMPARE(station_said(first), QByteArray("ok"));
            QCOMPARE(station_said(second), QByteArray("ok"));
            QCOMPARE(contents(path), HEADER);
        }
    }

    void cut_back_data()
    {
        QTest::addColumn<bool>("header");  // the header of a new file, or a board's line after it
        QTest::addColumn<int>("room");  // bytes of it the disk takes
        QTest::addColumn<bool>("file_size_limit");  // the system's own short write, or a writer's
#ifdef _WIN32
        const bool limits[] = {false};  // a file size limit is a POSIX resource limit
#else
        const bool limits[] = {false, true};
#endif
        for (const bool limit : limits) {
            const char* how = limit ? "file size limit" : "writer";
            QTest::addRow("line, no byte taken, %s", how) << false << 0 << limit;
            QTest::addRow("line, one byte, %s", how) << false << 1 << limit;
            QTest::addRow("line, half of it, %s", how) << false << 63 << limit;
            QTest::addRow("line, all but its line end, %s", how) << false << 126 << limit;
            QTest::addRow("header, part of it, %s", how) << true << 30 << limit;
        }
    }

    void cut_back()
    {
        QFETCH(bool, header);
        QFETCH(int, room);
        QFETCH(bool, file_size_limit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("boards.csv"));
        const BoardRecord line = record(QStringLiteral("COM5"), QStringLiteral("success"));
        QCOMPARE(csv_line(record_values(line)).size(), 127);
        if (!header) {
            QCOMPARE(BoardReport(path).check(), std::nullopt);
            QCOMPARE(BoardReport(path).append(line), std::nullopt);
        }
        const QByteArray before = header ? QByteArray() : contents(path);

        std::optional<QString> error;
        {
            BoardReport report(path, file_size_limit ? BoardReport::Writer{} : disk_with_room(room));
#ifndef _WIN32
            std::optional<FileSizeLimit> limit;
            if (file_size_limit)
                limit.emplace(before.size() + room);
#endif
            if (header) {
                const std::optional<ReportProblem> problem = report.check();
                QVERIFY(problem);
                QCOMPARE(problem->kind, ReportProblem::unwritable);
                error = problem->error;
            } else {
                error = report.append(line);
            }
        }
        QVERIFY(error);
        QVERIFY(!error->isEmpty());
#ifndef _WIN32
        if (file_size_limit)
            QCOMPARE(*error, QString::fromLocal8Bit(std::strerror(EFBIG)));
#endif
        // Nothing of the line is left: the next run takes the file, and its line is a line of its own.
        QCOMPARE(contents(path), before);
        BoardReport next(path);
        QCOMPARE(next.check(), std::nullopt);
        QCOMPARE(next.append(line), std::nullopt);
        QCOMPARE(contents(path), (before.isEmpty() ? HEADER : before) + csv_line(record_values(line)));
    }

    void refused_data()
    {
        const QByteArray row = csv_line(record_values(record(QStringLiteral("COM5"), QStringLiteral("success"))));
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("problem");  // -1: taken
        QTest::newRow("a partial line at the end")
            << HEADER + row + row.left(50) << int(ReportProblem::unfinished_line);
        QTest::newRow("the header without its line end") << HEADER.chopped(2) << int(ReportProblem::unfinished_line);
        QTest::newRow("a last line without its line end")
            << HEADER + row.chopped(2) << int(ReportProblem::unfinished_line);
        QTest::newRow("an older program's header, fewer columns")
            << QByteArray("time,host,port,mac,result,seconds\r\n") + "2026-12-01T10:00:00Z,a,COM5,,success,3.0\r\n"
            << int(ReportProblem::foreign_header);
        QTest::newRow("another tool's CSV") << QByteArray("name;value\nx;1\n") << int(ReportProblem::foreign_header);
        QTest::newRow("the header with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF") + HEADER + row << int(ReportProblem::foreign_header);
        QTest::newRow("the header, then more on its line") << HEADER.chopped(2) + ",extra\r\n"
                                                           << int(ReportProblem::foreign_header);
        QTest::newRow("lines ended by a line feed alone") << QByteArray(HEADER).replace("\r\n", "\n") + row.chopped(2) +
                "\n" << -1;
        QTest::newRow("this program's report") << HEADER + row + row << -1;
    }

    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("boards.csv"));
        QVERIFY(write_file(path, bytes));
        BoardReport report(path);
        const std::optional<ReportProblem> found = report.check();
        if (problem < 0) {
            QCOMPARE(found, std::nullopt);
            return;
        }
        QVERIFY(found);
        QCOMPARE(int(found->kind), problem);
        QCOMPARE(contents(path), bytes);  // a file refused is left as it was
    }

    void fields()
    {
        BoardRecord failed =
            record(QStringLiteral("rfc2217://station-1:4000?ign_set_control"), QStringLiteral("device_not_found"));
        failed.mac.clear();
        failed.sha256.clear();
        failed.cause = FailureCause::port_busy;
        failed.seat = QStringLiteral("1-1.2");
        failed.log = QStringLiteral("rfc2217___station-1_4000_ign_set_control_20261217T122603.120Z.log");
        const QStringList values = record_values(failed);
        QCOMPARE(values.size(), record_fields().size());
        QCOMPARE(values.at(record_fields().indexOf("port")), failed.port);
        QCOMPARE(values.at(record_fields().indexOf("cause")), QStringLiteral("port_busy"));
        QCOMPARE(values.at(record_fields().indexOf("seconds")), QStringLiteral("12.3"));
        QCOMPARE(values.at(record_fields().indexOf("seat")), QStringLiteral("1-1.2"));
        QCOMPARE(values.last(), failed.log);

        const QJsonObject object = record_json(failed);
        QStringList keys = record_fields();
        keys.sort();
        QCOMPARE(object.keys(), keys);
        QVERIFY(object.value("mac").isNull());
        QVERIFY(object.value("sha256").isNull());
        QCOMPARE(object.value("seconds").toDouble(), 12.34);
        QCOMPARE(object.value("time").toString(), QStringLiteral("2026-12-17T12:26:15Z"));
        QCOMPARE(object.value("result").toString(), QStringLiteral("device_not_found"));
    }

    void earlier_header_data()
    {
        const BoardRecord board = record(QStringLiteral("COM5"), QStringLiteral("success"));
        const QByteArray earlier_row = "2026-12-17T12:26:15Z,line-3,COM5,7c:df:a1:e0:5a:10,ESP32-S3 (QFN56),v0.2,"
                                       "station_V1.4.2.zip,ab12,V1.4.2,5.3.1,success,,12.3\r\n";
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("an earlier report goes on in its columns")
            << EARLIER_HEADER + earlier_row << EARLIER_HEADER + earlier_row + earlier_row;
        QTest::newRow("an earlier report with its header alone") << EARLIER_HEADER << EARLIER_HEADER + earlier_row;
        QTest::newRow("a new report has the seat and the log")
            << QByteArray() << HEADER + csv_line(record_values(board));
    }

    void earlier_header()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("boards.csv"));
        QVERIFY(write_file(path, before));
        BoardReport report(path);
        QCOMPARE(report.check(), std::nullopt);
        QCOMPARE(report.append(record(QStringLiteral("COM5"), QStringLiteral("success"))), std::nullopt);
        QCOMPARE(contents(path), after);
    }
};

QTEST_GUILESS_MAIN(TestBoardReport)
#include "test_board_report.moc"
