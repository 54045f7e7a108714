// SPDX-License-Identifier: MIT
// The pump between the job's thread and the window, without a window: batching, the time budget, order.
//
// | case                | what it guards                                                          |
// |---------------------|-------------------------------------------------------------------------|
// | log_batches         | log chunks handed on whole, LOG_BATCH at a time, nothing lost           |
// | log_batch_lines     | short lines go in batches of LOG_BATCH_LINES lines, nothing lost        |
// | run_stops_on_budget | a slow receiver ends a run after the budget; the next run does the rest |
// | order_kept          | every other message comes after the output put before it                |
// | stop_joins_the_job  | stop() tells the job and waits for its thread                           |
// | looks_while_job_on  | the timer brings messages while a job is on, and stops once it is over  |
#include "ui/job_pump.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <functional>
#include <thread>

using namespace halvorn;

namespace {

// What one pump handed on, run by run.
struct Received {
    QList<QStringList> runs;  // the log batches of each run
    QStringList events;  // "log:<text>" or "<kind>:<text>", in order

    void watch(JobPump& pump, std::chrono::milliseconds per_batch = {})
    {
        QObject::connect(&pump, &JobPump::logged, [this, per_batch](const QString& text) {
            runs.last().append(text);
            events.append("log:" + text);
            std::this_thread::sleep_for(per_batch);
        });
        QObject::connect(&pump, &JobPump::arrived, [this](const UiMessage& message) {
            events.append(QLatin1String(kind_name(message.kind)) + ':' + message.text);
        });
    }
    void drain(JobPump& pump)
    {
        runs.append(QStringList{});
        pump.drain();
    }
    QString all_logged() const
    {
        QString all;
        for (const QStringList& run : runs)
            all += run.join(QString());
        return all;
    }
};

// Puts `count` log chunks, made by `chunk_at`, into a pump's queue and drains it run by run; `sent`
// gets all their text.
Received drain_log(int count, const std::function<QString(int)>& chunk_at, QString& sent)
{
    Received received;
    JobPump pump;
    received.watch(pump);
    for (int i = 0; i < count; ++i) {
        const QString text = chunk_at(i);
        pump.queue.put(UiMessageKind::log, text);
        sent += text;
    }
    while (!pump.queue.empty())
        received.drain(pump);
    return received;
}

}  // namespace

class TestJobPump : public QObject {
    Q_OBJECT

private slots:
    void log_batches_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("count");
        QTest::newRow("16 KiB chunks") << 16 * 1024 << 40;
        QTest::newRow("1 KiB chunks") << 1024 << 300;
        QTest::newRow("one-character chunks") << 1 << 3 * 65536;
    }

    void log_batches()
    {
        QFETCH(int, chunk);
        QFETCH(int, count);
        QString sent;
        const Received received = drain_log(
            count, [chunk](int i) { return QString(chunk, QChar('a' + i % 26)); }, sent);

        QCOMPARE(received.all_logged(), sent);
        // Within a run every batch is full but the run's last; a run cut short by its budget ends early.
        for (const QStringList& run : received.runs)
            for (qsizetype at = 0; at < run.size(); ++at) {
                QVERIFY2(run.at(at).size() <= JobPump::LOG_BATCH, qPrintable(QString::number(run.at(at).size())));
                if (at + 1 < run.size())
                    QCOMPARE(run.at(at).size(), JobPump::LOG_BATCH);
            }
    }

    void log_batch_lines()
    {
        QString sent;
        const Received received = drain_log(
            3 * JobPump::LOG_BATCH_LINES + 7, [](int i) { return QString::number(i) + '\n'; }, sent);

        QCOMPARE(received.all_logged(), sent);
        // An append's cost grows with its lines: a batch ends at LOG_BATCH_LINES of them, far below
        // LOG_BATCH characters.
        for (const QStringList& run : received.runs)
            for (qsizetype at = 0; at + 1 < run.size(); ++at)
                QCOMPARE(run.at(at).count('\n'), JobPump::LOG_BATCH_LINES);
        QVERIFY(received.runs.first().size() > 1);
    }

    void run_stops_on_budget()
    {
        JobPump pump;
        Received received;
        received.watch(pump, std::chrono::milliseconds(20));
        const QString chunk(16 * 1024, 'x');
        constexpr int chunks = 100;  // several full batches: many budgets for the slow receiver
        for (int i = 0; i < chunks; ++i)
            pump.queue.put(UiMessageKind::log, chunk);
        pump.queue.put(UiMessageKind::error, "esptool exit code: 1");

        QElapsedTimer clock;
        clock.start();
        received.drain(pump);
        const qint64 first_run = clock.elapsed();
        QVERIFY2(first_run >= JobPump::BUDGET_MS, qPrintable(QString::number(first_run)));
        QVERIFY2(first_run < 400, qPrintable(QString::number(first_run)));
        QVERIFY(!pump.queue.empty());
        QVERIFY(!received.events.contains("error:esptool exit code: 1"));

        // The pump's own timer brings the next runs.
        received.runs.append(QStringList{});
        QTRY_VERIFY_WITH_TIMEOUT(received.events.contains("error:esptool exit code: 1"), 10000);
        QCOMPARE(received.all_logged(), chunk.repeated(chunks));
        QVERIFY(pump.queue.empty());
    }

    void looks_while_job_on()
    {
        JobPump pump;
        Received received;
        received.watch(pump);
        pump.start();
        QTRY_VERIFY(!pump.looking());  // no job: one look, then none

        pump.set_job_on(true);
        QVERIFY(pump.looking());
        pump.queue.put(UiMessageKind::status, "checking");
        QTRY_COMPARE_WITH_TIMEOUT(received.events, QStringList{"status:checking"}, 1000);
        pump.queue.put(UiMessageKind::success);
        QTRY_COMPARE_WITH_TIMEOUT(received.events.size(), 2, 1000);
        QVERIFY(pump.looking());

        pump.set_job_on(false);
        QTRY_VERIFY(!pump.looking());  // after one more look at an empty queue
    }

    void order_kept()
    {
        JobPump pump;
        Received received;
        received.watch(pump);
        pump.queue.put(UiMessageKind::log, "a");
        pump.queue.put(UiMessageKind::log, "b");
        pump.queue.put(UiMessageKind::status, "writing");
        pump.queue.put(UiMessageKind::log, "c");
        pump.queue.put(UiMessageKind::detected, "COM3");
        pump.queue.put(UiMessageKind::log, "d");
        pump.queue.put(UiMessageKind::success);
        received.drain(pump);
        QCOMPARE(received.events,
                 QStringList({"log:ab", "status:writing", "log:c", "detected:COM3", "log:d", "success:"}));
    }

    void stop_joins_the_job()
    {
        JobPump pump;
        std::atomic<bool> job_ended{false};
        // The job's body is not run: the thread stands for a job that ends only when told to.
        pump.job.start(FlashRequest{}, [&](std::function<void()>) {
            return std::thread([&] {
                while (!pump.job.stop_asked())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                job_ended = true;
            });
        });
        pump.stop();
        QVERIFY(job_ended);
        QVERIFY(!pump.job.joinable());
    }
};

QTEST_GUILESS_MAIN(TestJobPump)
#include "test_job_pump.moc"
