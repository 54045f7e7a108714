// SPDX-License-Identifier: MIT
// A call run off the window's thread and left behind: the latest call's result lands, a call left
// behind (a read from a hung share, which never returns) hands nothing back, and going away never
// waits on it longer than its bound.
//
// | case            | what it guards                                                          |
// |-----------------|-------------------------------------------------------------------------|
// | left_behind     | a call left while stuck: the next starts at once, only its result lands,|
// |                 | also when the stuck one returns later; or when it returned unhandled    |
// | stuck_at_the_end| going away with a stuck call waits its bound, then leaves it            |
#include "ui/background_call.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace halvorn;

namespace {

std::thread plain_thread(std::function<void()> body) { return std::thread(std::move(body)); }

// Work that returns `value` once let go.
struct Gate {
    std::mutex mutex;
    std::condition_variable open_signal;
    bool open = false;

    void let_go()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        open_signal.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        open_signal.wait(lock, [this] { return open; });
    }
};

}  // namespace

class TestBackgroundCall : public QObject {
    Q_OBJECT

private slots:
    void left_behind_data()
    {
        QTest::addColumn<bool>("returns_before_left");  // its result already sent, not yet handled
        QTest::newRow("still stuck when left") << false;
        QTest::newRow("back, its result not yet handled") << true;
    }

    void left_behind()
    {
        QFETCH(bool, returns_before_left);
        QObject receiver;
        QStringList landed;
        auto gate = std::make_shared<Gate>();
        {
            BackgroundCall call(100);
            call.start(
                &receiver, plain_thread,
                [gate] {
                    gate->wait();
                    return QStringLiteral("first");
                },
                [&landed](const QString& result) { landed.append(result); });
            if (returns_before_left) {
                gate->let_go();
                // Its result sent, it waits in the event queue, which nothing takes from meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            QVERIFY(call.busy());
            call.leave();
            QVERIFY(!call.busy());
            call.start(
                &receiver, plain_thread, [] { return QStringLiteral("second"); },
                [&landed](const QString& result) { landed.append(result); });
            QTRY_COMPARE_WITH_TIMEOUT(landed, QStringList{"second"}, 5000);
            QVERIFY(!call.busy());
            gate->let_go();
            QTest::qWait(200);
            QCOMPARE(landed, QStringList{"second"});
        }
    }

    void stuck_at_the_end()
    {
        auto gate = std::make_shared<Gate>();
        QElapsedTimer clock;
        {
            QObject receiver;
            BackgroundCall call(100);
            call.start(
                &receiver, plain_thread,
                [gate] {
                    gate->wait();
                    return 0;
                },
                [](int) { QFAIL("the result of a call left behind landed"); });
            clock.start();
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        gate->let_go();
        QTest::qWait(100);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundCall)
#include "test_background_call.moc"
