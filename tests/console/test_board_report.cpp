// The report of every board: its CSV lines, the file they are appended to, and the JSON object
// with the same fields.
//
// | case            | what it guards                                                          |
// |-----------------|-------------------------------------------------------------------------|
// | csv_values      | RFC 4180 quoting: commas, quotes, line ends; UTF-8; CR LF at the end    |
// | header_once     | the header when the file is new or empty, never when it holds lines     |
// | unwritable      | a file that can't be opened says why, at the check and at each line    |
// | fields          | the values in the header's order; JSON keys the same, empty ones null   |
#include "console/board_report.h"

#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;

namespace {

const QByteArray HEADER = "time,host,port,mac,chip,revision,package,sha256,version,esptool,result,cause,seconds\r\n";

BoardRecord record(const QString& port, const QString& result)
{
    return BoardRecord{QDateTime(QDate(2026, 12, 17), QTime(12, 26, 15), Qt::UTC),
                       QStringLiteral("line-3"),
                       port,
                       QStringLiteral("7c:df:a1:e0:5a:10"),
                       QStringLiteral("ESP32-S3 (QFN56)"),
                       QStringLiteral("v0.2"),
                       QStringLiteral("station_V1.4.2.zip"),
                       QStringLiteral("ab12"),
                       QStringLiteral("V1.4.2"),
                       QStringLiteral("5.3.1"),
                       result,
                       {},
                       12.34};
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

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
        const QByteArray first = "2026-12-17T12:26:15Z,line-3,COM5,7c:df:a1:e0:5a:10,ESP32-S3 (QFN56),v0.2,"
                                 "station_V1.4.2.zip,ab12,V1.4.2,5.3.1,success,,12.3\r\n";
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
        QTest::addColumn<QString>("where");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("in a missing folder") << "missing/boards.csv";
    }

    void unwritable()
    {
        QFETCH(QString, where);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        BoardReport report(dir.filePath(where));
        const std::optional<QString> checked = report.check();
        QVERIFY(checked);
        QVERIFY(!checked->isEmpty());
        QVERIFY(report.append(record(QStringLiteral("COM5"), QStringLiteral("success"))));
    }

    void fields()
    {
        BoardRecord failed =
            record(QStringLiteral("rfc2217://station-1:4000?ign_set_control"), QStringLiteral("device_not_found"));
        failed.mac.clear();
        failed.sha256.clear();
        failed.cause = FailureCause::port_busy;
        const QStringList values = record_values(failed);
        QCOMPARE(values.size(), record_fields().size());
        QCOMPARE(values.at(record_fields().indexOf("port")), failed.port);
        QCOMPARE(values.at(record_fields().indexOf("cause")), QStringLiteral("port_busy"));
        QCOMPARE(values.last(), QStringLiteral("12.3"));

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
};

QTEST_GUILESS_MAIN(TestBoardReport)
#include "test_board_report.moc"
