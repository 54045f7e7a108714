// SPDX-License-Identifier: MIT
// The spool of a station's shared record: rows on the disk until the database has them.
//
// | case            | what it guards                                                            |
// |-----------------|---------------------------------------------------------------------------|
// | csv_rows        | RFC 4180 read back: quotes, commas, line ends in values, CR LF or LF      |
// | round_trip      | rows appended come back whole, oldest first, after the spool is reopened  |
// | drop_front      | the rows taken go, the rest stay in their order, appends after them too   |
// | unfinished_row  | a row cut short by a crash goes when the spool opens; the rest stay       |
// | other_header    | a file that is no spool of these columns is refused, left as it was       |
#include "console/board_report.h"
#include "console/record_spool.h"
#include "tests/support/file_bytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;

namespace {

using halvorn::test::contents;
using halvorn::test::write_file;

const QStringList COLUMNS{"key", "station", "value"};

}  // namespace

class TestRecordSpool : public QObject {
    Q_OBJECT

private slots:
    void csv_rows_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("plain, CR LF") << QByteArray("a,b\r\nc,\r\n") << QList<QStringList>{{"a", "b"}, {"c", ""}}
                                      << qint64(9);
        QTest::newRow("line feeds alone") << QByteArray("a\nb\n") << QList<QStringList>{{"a"}, {"b"}} << qint64(4);
        QTest::newRow("quoted comma, quotes, line end")
            << QByteArray("\"x, y\",\"say \"\"hi\"\"\",\"one\r\ntwo\"\r\n")
            << QList<QStringList>{{"x, y", "say \"hi\"", "one\r\ntwo"}} << qint64(32);
        QTest::newRow("an unfinished row is not a row")
            << QByteArray("a,b\r\nc,\"d") << QList<QStringList>{{"a", "b"}} << qint64(5);
        QTest::newRow("Cyrillic") << QByteArray("Станция 1\r\n") << QList<QStringList>{{"Станция 1"}} << qint64(18);
    }

    void csv_rows()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QStringList>, rows);
        QFETCH(qint64, whole);
        qint64 found = -1;
        QCOMPARE(halvorn::csv_rows(text, &found), rows);
        QCOMPARE(found, whole);
        // What csv_line writes reads back as it was.
        for (const QStringList& row : rows)
            QCOMPARE(halvorn::csv_rows(csv_line(row)), QList<QStringList>{row});
    }

    void round_trip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state/halvorn-flash/spool.csv"));
        {
            RecordSpool spool(path, COLUMNS);
            QCOMPARE(spool.open(), std::nullopt);
            QCOMPARE(spool.size(), 0);
            QCOMPARE(spool.append({"st1/1", "st1", "a, \"b\"\nc"}), std::nullopt);
            QCOMPARE(spool.append({"st1/2", "st1", ""}), std::nullopt);
        }
        RecordSpool again(path, COLUMNS);
        QCOMPARE(again.open(), std::nullopt);
        QCOMPARE(again.size(), 2);
        QCOMPARE(again.front(10), (QList<QStringList>{{"st1/1", "st1", "a, \"b\"\nc"}, {"st1/2", "st1", ""}}));
        QCOMPARE(again.front(1).size(), 1);
    }

    void drop_front()
    {
        QTemporaryDir dir;
        RecordSpool spool(dir.filePath(QStringLiteral("spool.csv")), COLUMNS);
        QCOMPARE(spool.open(), std::nullopt);
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(spool.append({QStringLiteral("st/%1").arg(i), "st", "v"}), std::nullopt);
        QCOMPARE(spool.drop_front(2), std::nullopt);
        QCOMPARE(spool.append({"st/6", "st", "v"}), std::nullopt);
        QCOMPARE(spool.size(), 4);
        QStringList keys;
        for (const QStringList& row : spool.front(10))
            keys.append(row.first());
        QCOMPARE(keys, (QStringList{"st/3", "st/4", "st/5", "st/6"}));
        QCOMPARE(spool.drop_front(4), std::nullopt);
        QCOMPARE(spool.size(), 0);
        QCOMPARE(contents(spool.path()), csv_line(COLUMNS));
    }

    void unfinished_row()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("spool.csv"));
        const QByteArray whole = csv_line(COLUMNS) + csv_line({"st/1", "st", "v"});
        QVERIFY(write_file(path, whole + "st/2,st,\"half"));
        RecordSpool spool(path, COLUMNS);
        QCOMPARE(spool.open(), std::nullopt);
        QCOMPARE(spool.size(), 1);
        QCOMPARE(contents(path), whole);
    }

    void other_header_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("another tool's CSV") << QByteArray("name,value\r\nx,1\r\n");
        QTest::newRow("a report, not a spool")
            << QByteArray("time,host,port,mac,chip,revision,package,sha256,version,esptool,result,cause,seconds\r\n");
    }

    void other_header()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("spool.csv"));
        QVERIFY(write_file(path, bytes));
        RecordSpool spool(path, COLUMNS);
        const std::optional<QString> problem = spool.open();
        QVERIFY(problem);
        QVERIFY2(problem->contains(QStringLiteral("key,station,value")), qPrintable(*problem));
        QCOMPARE(contents(path), bytes);
    }
};

QTEST_GUILESS_MAIN(TestRecordSpool)
#include "test_record_spool.moc"
