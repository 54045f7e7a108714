// SPDX-License-Identifier: MIT
// Boards plugged in while their port's flash still runs: each waits, then is flashed once.
//
// | case  | what it guards                                                                   |
// |-------|----------------------------------------------------------------------------------|
// | steps | waiting while busy or unlisted, flashed once when free, each port once, in order |
#include "console/pending_plugs.h"

#include <QTest>

using namespace halvorn;

class TestPendingPlugs : public QObject {
    Q_OBJECT

private slots:
    void steps_data()
    {
        // Each step: "plugged;busy;listed" (ports joined by ","), and the ports ready at that step.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("ready");
        QTest::newRow("free at once") << QStringList{"A;;A"} << QStringList{"A"};
        QTest::newRow("waits for its port")
            << QStringList{"A;A;A", ";A;A", ";;A", ";;A"} << QStringList{"", "", "A", ""};
        QTest::newRow("a plug again while it waits is one")
            << QStringList{"A;A;A", "A;A;A", ";;A"} << QStringList{"", "", "A"};
        QTest::newRow("free but gone from the list meanwhile")
            << QStringList{"A;A;A", ";;", ";;A"} << QStringList{"", "", "A"};
        QTest::newRow("others go on") << QStringList{"A,B;A;A,B", "C;A;A,B,C", ";;A,B,C"} << QStringList{"B", "C", "A"};
        QTest::newRow("in the order they came") << QStringList{"B,A;A,B;A,B", ";;A,B"} << QStringList{"", "B,A"};
    }

    void steps()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, ready);
        PendingPlugs pending;
        for (int i = 0; i < steps.size(); ++i) {
            const QStringList parts = steps[i].split(QLatin1Char(';'));
            const auto ports = [&](int part) { return parts[part].split(QLatin1Char(','), Qt::SkipEmptyParts); };
            for (const QString& port : ports(0))
                pending.add(port);
            const QStringList busy = ports(1);
            const QStringList taken =
                pending.take_ready([&](const QString& port) { return busy.contains(port); }, ports(2));
            QCOMPARE(taken.join(QLatin1Char(',')), ready[i]);
        }
    }

    void add_says_whether_new()
    {
        PendingPlugs pending;
        QVERIFY(pending.add(QStringLiteral("COM5")));
        QVERIFY(!pending.add(QStringLiteral("COM5")));
        QVERIFY(pending.add(QStringLiteral("COM7")));
    }
};

QTEST_GUILESS_MAIN(TestPendingPlugs)
#include "test_pending_plugs.moc"
