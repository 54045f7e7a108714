// SPDX-License-Identifier: MIT
// The terminal's progress line fitted to the terminal's width: the longest form that fits, never
// a character past the last column but one.
//
// | case        | what it guards                                                            |
// |-------------|---------------------------------------------------------------------------|
// | short_names | a device path's last part, a network port's host (and TCP port if shared) |
// | fitting     | each form in its turn as the width shrinks; nothing when none fits         |
#include "console/progress_line.h"
#include "texts/catalogue.h"

#include <QTest>

using namespace halvorn;

// Registers the board list as a metatype so that the fitting case's data column can hold it;
// QTest::addColumn needs every column type to be one.
Q_DECLARE_METATYPE(QList<BoardProgress>)

namespace {

// Every station gets its own host on the same TCP port 4000, so short_port_names is expected to
// drop the port and keep only the host, "station-1", "station-2" and so on.
QString station(int n) { return QStringLiteral("rfc2217://station-%1:4000?ign_set_control").arg(n); }

}  // namespace

class TestProgressLine : public QObject {
    Q_OBJECT

private slots:
    void short_names_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("device paths") << QStringList{"/dev/ttyACM0", "/dev/ttyUSB1"}
                                      << QStringList{"ttyACM0", "ttyUSB1"};
        QTest::newRow("COM ports") << QStringList{"COM5", "COM12"} << QStringList{"COM5", "COM12"};
        QTest::newRow("Windows device path") << QStringList{"\\\\.\\COM15"} << QStringList{"COM15"};
        QTest::newRow("stations") << QStringList{station(1), station(2)} << QStringList{"station-1", "station-2"};
        QTest::newRow("one host, two ports")
            << QStringList{"socket://10.0.0.4:4000", "socket://10.0.0.4:4001", "rfc2217://10.0.0.5:4000"}
            << QStringList{"10.0.0.4:4000", "10.0.0.4:4001", "10.0.0.5"};
        // An IPv6 host keeps its brackets even when its TCP port is dropped.
        QTest::newRow("IPv6") << QStringList{"socket://[fe80::1]:4001"} << QStringList{"[fe80::1]"};
    }

    void short_names()
    {
        QFETCH(QStringList, ports);
        QFETCH(QStringList, names);
        QCOMPARE(short_port_names(ports), names);
    }

    void fitting_data()
    {
        QTest::addColumn<QList<BoardProgress>>("boards");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("line");

        // The second board has no rate, so no form of the line may show a kB/s for it; 81234.0 is
        // expected as "81.2 kB/s", that is 81234 / 1000 rounded to one decimal.
        const QList<BoardProgress> two{{QStringLiteral("/dev/ttyACM0"), 45, 81234.0},
                                       {QStringLiteral("/dev/ttyACM1"), 7, std::nullopt}};
        QTest::newRow("all of it") << two << 80 << "/dev/ttyACM0 45% 81.2 kB/s | /dev/ttyACM1 7%";
        // The full line is 44 characters: 12 + 4 + 10 for the first board, 3 for " | ", 12 + 3 for
        // the second. It fits 45 columns because the last column stays empty, and the next row
        // shows that 44 columns already drop the rates.
        QTest::newRow("one column to spare") << two << 45 << "/dev/ttyACM0 45% 81.2 kB/s | /dev/ttyACM1 7%";
        QTest::newRow("no rates") << two << 44 << "/dev/ttyACM0 45% | /dev/ttyACM1 7%";
        QTest::newRow("short names") << two << 34 << "ttyACM0 45% | ttyACM1 7%";
        QTest::newRow("count and percents") << two << 24 << "Boards: 2, 45% 7%";
        // At 10 columns even the count form, 17 characters here, is too long, so the expected line
        // is empty.
        QTest::newRow("nothing fits") << two << 10 << "";
        // A width of 0 gives an empty line; the check in fitting uses std::max(columns, 1), so the
        // size must then be below 1.
        QTest::newRow("unknown width") << two << 0 << "";
        const QList<BoardProgress> stations{{station(1), 45, 81234.0}, {station(2), 7, 2000.0}};
        QTest::newRow("short names, rates") << stations << 80 << "station-1 45% 81.2 kB/s | station-2 7% 2.0 kB/s";
        QTest::newRow("no boards") << QList<BoardProgress>{} << 80 << "";

        QList<BoardProgress> five;
        for (int n = 1; n <= 5; ++n)
            five.append({station(n), 10 * n, 20000.0 * n});
        QTest::newRow("five stations at 80 columns")
            << five << 80 << "station-1 10% | station-2 20% | station-3 30% | station-4 40% | station-5 50%";
        QTest::newRow("five stations at 60 columns") << five << 60 << "Boards: 5, 10% 20% 30% 40% 50%";
        // At 25 columns the percents fold into a range from the lowest to the highest, joined by
        // an en dash.
        QTest::newRow("five stations at 25 columns") << five << 25 << "Boards: 5, 10–50%";
    }

    void fitting()
    {
        QFETCH(QList<BoardProgress>, boards);
        QFETCH(int, columns);
        QFETCH(QString, line);
        const QString fitted = fit_progress_line(boards, columns, LANG_EN);
        QCOMPARE(fitted, line);
        // This holds on every row: the fitted line never reaches the last column. For columns 45
        // the size must be at most 44.
        QVERIFY(fitted.size() < std::max(columns, 1));
    }

    void russian()
    {
        const QList<BoardProgress> boards{{QStringLiteral("COM5"), 3, 1500.0}, {QStringLiteral("COM7"), 99, 2500.0}};
        // The Russian line uses the same numbers and layout as the English one, with the rate unit
        // from the Russian texts.
        QCOMPARE(fit_progress_line(boards, 80, LANG_RU), QStringLiteral("COM5 3% 1.5 КБ/с | COM7 99% 2.5 КБ/с"));
        // "Плат: 2, 3–99%" is 14 characters, so at 15 columns it is the longest form that still
        // leaves the last column free.
        QCOMPARE(fit_progress_line(boards, 15, LANG_RU), QStringLiteral("Плат: 2, 3–99%"));
    }
};

QTEST_GUILESS_MAIN(TestProgressLine)
#include "test_progress_line.moc"
