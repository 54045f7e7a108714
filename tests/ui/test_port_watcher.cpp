// SPDX-License-Identifier: MIT
// The port chooser following boards plugged in and out, through the window's port watcher.
//
// | case               | what it guards                                                          |
// |--------------------|-------------------------------------------------------------------------|
// | followed_device    | choice kept; a new Espressif port over a plain choice; ranked first     |
// | window_follows     | the chooser after listings: kept, fallen back, new board, empty         |
// | unchanged_list     | no rebuild when nothing changed; detection and a red dot stay           |
// | board_resets       | a chosen board gone for less than the grace keeps everything; longer:   |
// |                    | dropped, or a board back under another name chosen                       |
// | late_listing       | a listing that lands after a refresh, pick or language switch is dropped |
// | not_followed       | open popup, running flash, open box: no listing; one under way dropped; |
// |                    | the next listing catches up                                             |
// | thread_refused     | no thread for a listing: the round is skipped, the window lives on      |
// | follows_notices    | with the system's notices: a listing at each, one owed after a flash,   |
// |                    | the quick timer only while a chosen board counts its grace              |
// | no_enumerator      | a source that cannot list leaves the chooser as it is                   |
// | off_the_thread     | every listing runs off the window's thread: start, round, refresh, EN   |
// | clicks_at_once     | Refresh and EN over a slow enumerator are back in the event loop at once |
// | reset_during_click | a refresh or language switch while the chosen board resets keeps it     |
// | stuck_at_close     | a listing that never returns does not hold the window's going away      |
// | source_dropped     | the source's maker drops it while a listing is stuck: the listing holds |
// |                    | it until it returns, then lets it go                                     |
// | throwing_source    | a listing that throws is a round skipped: start, round, refresh          |
// | within_two_seconds | a shown window follows on its own, with no call; the chosen board after |
// |                    | its grace                                                               |
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"
#include "ui/device_notices.h"
#include "ui/port_watcher.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <system_error>
#include <thread>

using namespace halvorn;
using namespace halvorn::test;

namespace {

constexpr int ESPRESSIF = 0x303A;

// Lists once through the watcher and waits until the window has taken the listing. A listing of the
// window's own still under way (slow on a busy machine) is waited for first. The wait looks again
// every few milliseconds rather than only when woken: under Wine a wake-up of the window's thread
// for a result handed back can come late.
void follow(ProgrammerApp& app)
{
    QVERIFY(settle(app));
    QSignalSpy listed(app.port_watcher(), &PortWatcher::listed);
    QVERIFY(app.port_watcher()->poll());
    QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 5000);
}

// The watcher's clock, moved by the test.
struct Clock {
    explicit Clock(ProgrammerApp& app)
    {
        app.port_watcher()->clock = [this] { return now; };
    }
    qint64 now = 0;
};

// `listings` listings, the watcher's interval apart.
void follow_for(ProgrammerApp& app, Clock& clock, int listings)
{
    for (int listing = 0; listing < listings; ++listing) {
        if (listing > 0)
            clock.now += PortWatcher::INTERVAL_MS;
        follow(app);
    }
}

// The board on COM7 confirmed by a successful flash, as the window shows it once the job has ended.
void flashed(ProgrammerApp& app, UiMessageKind outcome = UiMessageKind::success)
{
    app.set_running(true);
    app.job_queue().put(UiMessageKind::detected, "COM7");
    app.job_queue().put(outcome, "esptool exit code: 2");
    app._drain_queue();
}

void pick(ProgrammerApp& app, const QString& device)
{
    for (int index = 0; index < ui(app).cmb_port->count(); ++index) {
        if (device_from_text(ui(app).cmb_port->itemText(index)) == device) {
            ui(app).cmb_port->setCurrentIndex(index);
            emit ui(app).cmb_port->activated(index);
            return;
        }
    }
    QFAIL(qPrintable("no entry for " + device));
}

QStringList devices(const QList<PortRecord>& records)
{
    QStringList names;
    for (const PortRecord& record : records)
        names.append(record.device);
    return names;
}

}  // namespace

class TestPortWatcher : public QObject {
    Q_OBJECT

private slots:
    void followed_device_data()
    {
        QTest::addColumn<QList<PortRecord>>("before");
        QTest::addColumn<QList<PortRecord>>("now");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("followed");
        QTest::newRow("plain port plugged in: choice stays")
            << QList<PortRecord>{port("COM3"), port("COM4")}
            << QList<PortRecord>{port("COM3"), port("COM4"), port("COM5")} << "COM4"
            << "COM4";
        QTest::newRow("Espressif board plugged in: taken over a plain choice")
            << QList<PortRecord>{port("COM3")} << QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF)} << "COM3"
            << "COM8";
        QTest::newRow("Espressif choice stays for a second board")
            << QList<PortRecord>{port("COM7", "", ESPRESSIF)}
            << QList<PortRecord>{port("COM7", "", ESPRESSIF), port("COM8", "", ESPRESSIF)} << "COM7"
            << "COM7";
        QTest::newRow("a known Espressif port does not take over the user's choice")
            << QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF)}
            << QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF), port("COM4")} << "COM3"
            << "COM3";
        QTest::newRow("named ESP32 without the vendor id is no Espressif port")
            << QList<PortRecord>{port("COM3")} << QList<PortRecord>{port("COM3"), port("COM9", "ESP32-S3")} << "COM3"
            << "COM3";
        QTest::newRow("two new boards: the one ranked first")
            << QList<PortRecord>{port("COM1")}
            << QList<PortRecord>{port("COM1"), port("COM9", "", ESPRESSIF), port("COM10", "", ESPRESSIF)} << "COM1"
            << "COM10";
        QTest::newRow("nothing chosen before")
            << QList<PortRecord>{} << QList<PortRecord>{port("COM6", "", ESPRESSIF)} << ""
            << "COM6";
    }

    void followed_device()
    {
        QFETCH(QList<PortRecord>, before);
        QFETCH(QList<PortRecord>, now);
        QFETCH(QString, chosen);
        QFETCH(QString, followed);
        QCOMPARE(halvorn::followed_device(devices(before), now, chosen), followed);
    }

    void window_follows_data()
    {
        QTest::addColumn<QList<PortRecord>>("before");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QList<PortRecord>>("now");
        QTest::addColumn<int>("listings");  // of `now`, the watcher's interval apart
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("entries");
        QTest::newRow("choice kept") << QList<PortRecord>{port("COM3"), port("COM4")} << "COM4"
                                     << QList<PortRecord>{port("COM3"), port("COM4"), port("COM1")} << 1 << "COM4" << 3;
        QTest::newRow("chosen port unplugged, one listing: still chosen and listed")
            << QList<PortRecord>{port("COM3"), port("COM4", "USB Serial")} << "COM3"
            << QList<PortRecord>{port("COM1"), port("COM4", "USB Serial")} << 1 << "COM3" << 3;
        QTest::newRow("chosen port unplugged for good: first entry, as refresh")
            << QList<PortRecord>{port("COM3"), port("COM4", "USB Serial")} << "COM3"
            << QList<PortRecord>{port("COM1"), port("COM4", "USB Serial")} << PortWatcher::GRACE_LISTINGS << "COM4"
            << 2;
        QTest::newRow("board plugged in: selected")
            << QList<PortRecord>{port("COM1"), port("COM3")} << "COM3"
            << QList<PortRecord>{port("COM1"), port("COM3"), port("COM12", "USB JTAG/serial debug unit", ESPRESSIF)}
            << 1 << "COM12" << 3;
        QTest::newRow("everything unplugged for good") << QList<PortRecord>{port("COM3")} << "COM3"
                                                       << QList<PortRecord>{} << PortWatcher::GRACE_LISTINGS << "" << 0;
        QTest::newRow("first board on an empty list")
            << QList<PortRecord>{} << "" << QList<PortRecord>{port("COM5", "", ESPRESSIF)} << 1 << "COM5" << 1;
    }

    void window_follows()
    {
        QFETCH(QList<PortRecord>, before);
        QFETCH(QString, picked);
        QFETCH(QList<PortRecord>, now);
        QFETCH(int, listings);
        QFETCH(QString, selected);
        QFETCH(int, entries);
        WindowFixture fixture(before);
        ProgrammerApp& app = *fixture.app;
        Clock clock(app);
        if (!picked.isEmpty())
            pick(app, picked);
        fixture.ports.set(now);
        follow_for(app, clock, listings);
        QCOMPARE(app.selected_port(), selected);
        QCOMPARE(ui(app).cmb_port->count(), entries);
        QCOMPARE(ui(app).cmb_port->currentText(), app.port_text());
    }

    void unchanged_list()
    {
        WindowFixture fixture({port("COM3"), port("COM5", "", ESPRESSIF)});
        ProgrammerApp& app = *fixture.app;
        Clock clock(app);
        pick(app, "COM3");
        app.job_queue().put(UiMessageKind::detected, "COM3");
        app._drain_queue();
        QSignalSpy removed(ui(app).cmb_port->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(ui(app).cmb_port->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy index(ui(app).cmb_port, &QComboBox::currentIndexChanged);

        follow(app);
        QCOMPARE(removed.count() + inserted.count() + index.count(), 0);
        QCOMPARE(app.device_dot_color(), QString("#16a34a"));

        // Another port appearing keeps the chosen port, its detection and its dot.
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM5", "", ESPRESSIF), port("COM4")});
        follow(app);
        QCOMPARE(ui(app).cmb_port->count(), 3);
        QCOMPARE(app.selected_port(), QString("COM3"));
        QCOMPARE(app.detected(), std::optional<QString>("COM3"));
        QCOMPARE(ui(app).lbl_device_value->text(), fill(text("ru", "detected"), "port", "COM3"));

        // A red dot after a failed check stays too; only a change of port makes it grey.
        app.job_queue().put(UiMessageKind::device_error, "COM3");
        app._drain_queue();
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM5", "", ESPRESSIF)});
        follow(app);
        QCOMPARE(app.device_dot_color(), QString("#dc2626"));
        fixture.ports.set(QList<PortRecord>{port("COM5", "", ESPRESSIF)});
        follow_for(app, clock, PortWatcher::GRACE_LISTINGS);
        QCOMPARE(app.selected_port(), QString("COM5"));
        QCOMPARE(app.device_dot_color(), QString("#9ca3af"));
    }

    void board_resets_data()
    {
        QTest::addColumn<QString>("before");  // "success", "error" (a flash that ended so) or "idle"
        QTest::addColumn<QList<PortRecord>>("gap");  // listed while COM7 is away
        QTest::addColumn<int>("gap_listings");
        QTest::addColumn<int>("spacing");  // between the gap's listings, ms
        QTest::addColumn<bool>("held");  // COM7 still chosen and listed after the gap's listings
        QTest::addColumn<QList<PortRecord>>("after");  // the next listing, an interval later
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("detected");
        QTest::addColumn<QString>("dot");
        const QList<PortRecord> plain{port("COM3")};
        const QList<PortRecord> back{port("COM3"), port("COM7", "", ESPRESSIF)};
        const QList<PortRecord> renamed{port("COM3"), port("COM9", "", ESPRESSIF)};
        const int interval = PortWatcher::INTERVAL_MS;
        QTest::newRow("reset after a success: one listing without it")
            << "success" << plain << 1 << interval << true << back << "COM7" << 2 << true << "#16a34a";
        QTest::newRow("reset after a success: two listings without it")
            << "success" << plain << 2 << interval << true << back << "COM7" << 2 << true << "#16a34a";
        QTest::newRow("reset after a failed write: the red dot stays")
            << "error" << plain << 1 << interval << true << back << "COM7" << 2 << true << "#dc2626";
        QTest::newRow("reset button on an idle board")
            << "idle" << plain << 1 << interval << true << back << "COM7" << 2 << false << "#9ca3af";
        QTest::newRow("quick listings are not the grace's time")
            << "success" << plain << 4 << 100 << true << plain << "COM7" << 2 << true << "#16a34a";
        QTest::newRow("gone longer than the grace: dropped")
            << "success" << plain << PortWatcher::GRACE_LISTINGS << interval << false << plain << "COM3" << 1 << false
            << "#9ca3af";
        QTest::newRow("back under another name meanwhile: that board, without the detection")
            << "success" << renamed << PortWatcher::GRACE_LISTINGS << interval << false << renamed << "COM9" << 2
            << false << "#9ca3af";
        QTest::newRow("another board during the gap: the choice stays")
            << "success" << renamed << 1 << interval << true
            << QList<PortRecord>{port("COM3"), port("COM7", "", ESPRESSIF), port("COM9", "", ESPRESSIF)} << "COM7" << 3
            << true << "#16a34a";
    }

    void board_resets()
    {
        QFETCH(QString, before);
        QFETCH(QList<PortRecord>, gap);
        QFETCH(int, gap_listings);
        QFETCH(int, spacing);
        QFETCH(bool, held);
        QFETCH(QList<PortRecord>, after);
        QFETCH(QString, selected);
        QFETCH(int, entries);
        QFETCH(bool, detected);
        QFETCH(QString, dot);
        WindowFixture fixture({port("COM3"), port("COM7", "", ESPRESSIF)});
        ProgrammerApp& app = *fixture.app;
        Clock clock(app);
        QCOMPARE(app.selected_port(), QString("COM7"));
        if (before != "idle")
            flashed(app, before == "success" ? UiMessageKind::success : UiMessageKind::error);
        const QString line = ui(app).lbl_device_value->text();
        const QString color = app.device_dot_color();
        const QString entry = ui(app).cmb_port->currentText();

        fixture.ports.set(gap);
        for (int listing = 0; listing < gap_listings; ++listing) {
            if (listing > 0)
                clock.now += spacing;
            follow(app);
        }
        if (held) {
            QCOMPARE(app.selected_port(), QString("COM7"));
            QCOMPARE(ui(app).cmb_port->currentText(), entry);
            QCOMPARE(ui(app).cmb_port->count(), gap.size() + 1);
            QCOMPARE(ui(app).lbl_device_value->text(), line);
            QCOMPARE(app.device_dot_color(), color);
        } else {
            QVERIFY(app.selected_port() != "COM7");
        }

        clock.now += PortWatcher::INTERVAL_MS;
        fixture.ports.set(after);
        follow(app);
        QCOMPARE(app.selected_port(), selected);
        QCOMPARE(ui(app).cmb_port->count(), entries);
        QCOMPARE(app.detected().has_value(), detected);
        QCOMPARE(app.device_dot_color(), dot);
        QCOMPARE(ui(app).lbl_device_value->text(),
                 detected ? fill(text("ru", "detected"), "port", "COM7") : text("ru", "waiting_device"));
    }

    void late_listing_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the refresh button") << "refresh";
        QTest::newRow("a pick") << "pick";
        QTest::newRow("a language switch") << "language";
    }

    void late_listing()
    {
        QFETCH(QString, meanwhile);
        WindowFixture fixture({port("COM3"), port("COM4")});
        ProgrammerApp& app = *fixture.app;
        pick(app, "COM4");
        // The late listing saw a new Espressif board, which would take over the plain choice.
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF)});
        fixture.ports.hold_next();
        const int listings = fixture.ports.listings();
        QSignalSpy listed(app.port_watcher(), &PortWatcher::listed);
        QVERIFY(app.port_watcher()->poll());
        QTRY_COMPARE(fixture.ports.listings(), listings + 1);

        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM4")});
        if (meanwhile == "refresh")
            ui(app).btn_refresh->click();
        else if (meanwhile == "pick")
            pick(app, "COM3");
        else
            ui(app).rb_en->click();
        const QString chosen = app.selected_port();
        fixture.ports.release();
        QVERIFY(listed.wait(5000));
        QVERIFY(settle(app));
        QCOMPARE(app.selected_port(), chosen);
        QCOMPARE(ui(app).cmb_port->count(), 2);
    }

    void not_followed_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("popup open") << "popup";
        QTest::newRow("flash running") << "flash";
        QTest::newRow("box open") << "box";
    }

    void not_followed()
    {
        QFETCH(QString, during);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF)});
        if (during == "popup" || during == "flash") {
            if (during == "popup") {
                ui(app).cmb_port->showPopup();
                QTRY_VERIFY(ui(app).cmb_port->view()->isVisible());
            } else {
                app.set_running(true);
            }
            const int listings = fixture.ports.listings();
            QVERIFY(!app.port_watcher()->poll());
            QTest::qWait(50);
            QCOMPARE(fixture.ports.listings(), listings);
            if (during == "popup")
                ui(app).cmb_port->hidePopup();
            else
                app.set_running(false);
            QTRY_VERIFY(!ui(app).cmb_port->view()->isVisible());
        } else {
            // A listing under way when a box opens is dropped, and none starts while it is open.
            QSignalSpy listed(app.port_watcher(), &PortWatcher::listed);
            fixture.ports.hold_next();
            QVERIFY(app.port_watcher()->poll());
            bool polled = true;
            bool landed = false;
            fixture.dialogs.while_open = [&] {
                polled = app.port_watcher()->poll();
                fixture.ports.release();
                landed = listed.wait(5000);  // as a modal box's own event loop runs
            };
            ui(app).btn_flash->click();  // no package: a warning
            fixture.dialogs.while_open = nullptr;
            QCOMPARE(fixture.dialogs.boxes().size(), 1);
            QVERIFY(!polled);
            QVERIFY(landed);
        }
        QCOMPARE(ui(app).cmb_port->count(), 1);
        QCOMPARE(app.selected_port(), QString("COM3"));

        follow(app);
        QCOMPARE(ui(app).cmb_port->count(), 2);
        QCOMPARE(app.selected_port(), QString("COM8"));
    }

    void thread_refused()
    {
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.port_watcher()->use_notices(false);  // the timer's rounds, as where no notices come
        app.port_watcher()->start_thread = [](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF)});
        QVERIFY(!app.port_watcher()->poll());
        QTest::qWait(PortWatcher::INTERVAL_MS + 300);  // a round of the watcher's own, refused too
        QCOMPARE(ui(app).cmb_port->count(), 1);

        app.port_watcher()->start_thread = [](std::function<void()> body) { return std::thread(std::move(body)); };
        QTRY_COMPARE_WITH_TIMEOUT(app.selected_port(), QString("COM8"), 2000 + 500);
    }

    void no_enumerator()
    {
        WindowFixture fixture({port("COM3")});
        fixture.ports.set(std::nullopt);
        follow(*fixture.app);
        QCOMPARE(ui(*fixture.app).cmb_port->count(), 1);
        QCOMPARE(fixture.app->selected_port(), QString("COM3"));
        QVERIFY(fixture.dialogs.calls.isEmpty());
    }

    void off_the_thread_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::newRow("the window's start") << "start";
        QTest::newRow("a round of the watcher's") << "follow";
        QTest::newRow("the refresh button") << "refresh";
        QTest::newRow("a language switch") << "language";
    }

    // Every listing runs off the window's thread (not compared with QCOMPARE: the thread it names
    // may be gone, and printing it would read freed memory).
    void off_the_thread()
    {
        QFETCH(QString, listing);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        const int listings = fixture.ports.listings();
        QCOMPARE(listings, 1);
        if (listing == "follow") {
            follow(app);
        } else if (listing != "start") {
            (listing == "refresh" ? static_cast<QAbstractButton*>(ui(app).btn_refresh) : ui(app).rb_en)->click();
            QVERIFY(settle(app));
        }
        QCOMPARE(fixture.ports.listings(), listing == "start" ? 1 : 2);
        QVERIFY(fixture.ports.listed_on() != nullptr);
        QVERIFY(fixture.ports.listed_on() != QThread::currentThread());
    }

    void clicks_at_once_data()
    {
        QTest::addColumn<QString>("click");
        QTest::newRow("the refresh button") << "refresh";
        QTest::newRow("a language switch") << "language";
    }

    void clicks_at_once()
    {
        QFETCH(QString, click);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        fixture.ports.take_ms(200);
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM4")});
        QElapsedTimer clock;
        clock.start();
        (click == "refresh" ? static_cast<QAbstractButton*>(ui(app).btn_refresh) : ui(app).rb_en)->click();
        const qint64 took = clock.elapsed();
        QVERIFY2(took < 50, qPrintable(QString::number(took) + " ms"));
        QCOMPARE(ui(app).cmb_port->count(), 1);
        QVERIFY(settle(app));
        QCOMPARE(ui(app).cmb_port->count(), 2);
        QCOMPARE(app.selected_port(), QString("COM3"));
    }

    void reset_during_click_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("clicks");  // while COM7 is away, GRACE_MS apart
        QTest::addColumn<bool>("held");
        QTest::newRow("refresh during the reset") << "refresh" << 1 << true;
        QTest::newRow("language switch during the reset") << "language" << 1 << true;
        QTest::newRow("quick refreshes are not the grace's time") << "quick" << PortWatcher::GRACE_LISTINGS << true;
        QTest::newRow("refreshes past the grace: gone for good") << "refresh" << PortWatcher::GRACE_LISTINGS << false;
    }

    // Two boards, COM7 chosen and flashed, resetting: a click during its reset keeps it chosen,
    // listed and detected; only the grace gives it up.
    void reset_during_click()
    {
        QFETCH(QString, click);
        QFETCH(int, clicks);
        QFETCH(bool, held);
        const QList<PortRecord> both{port("COM5", "", ESPRESSIF), port("COM7", "", ESPRESSIF)};
        WindowFixture fixture(both);
        ProgrammerApp& app = *fixture.app;
        Clock clock(app);
        pick(app, "COM7");
        flashed(app);
        fixture.ports.set(QList<PortRecord>{port("COM5", "", ESPRESSIF)});
        for (int i = 0; i < clicks; ++i) {
            if (i > 0)
                clock.now += click == "quick" ? 100 : PortWatcher::GRACE_MS;
            (click == "language" ? static_cast<QAbstractButton*>(i % 2 ? ui(app).rb_ru : ui(app).rb_en)
                                 : ui(app).btn_refresh)
                ->click();
            QVERIFY(settle(app));
        }
        QCOMPARE(app.selected_port(), QString(held ? "COM7" : "COM5"));
        QCOMPARE(ui(app).cmb_port->count(), held ? 2 : 1);
        QCOMPARE(app.detected().has_value(), held);
        QCOMPARE(app.device_dot_color(), QString(held ? "#16a34a" : "#9ca3af"));

        // Back under its name: the next listing keeps what the click kept.
        fixture.ports.set(both);
        clock.now += PortWatcher::INTERVAL_MS;
        ui(app).btn_refresh->click();
        QVERIFY(settle(app));
        QCOMPARE(app.selected_port(), QString(held ? "COM7" : "COM5"));
    }

    void stuck_at_close_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::newRow("a round of the watcher's") << "follow";
        QTest::newRow("the refresh button") << "refresh";
    }

    void stuck_at_close()
    {
        QFETCH(QString, listing);
        WindowFixture fixture({port("COM3")});
        fixture.ports.hold_next();
        const int listings = fixture.ports.listings();
        if (listing == "follow")
            QVERIFY(fixture.app->port_watcher()->poll());
        else
            ui(*fixture.app).btn_refresh->click();
        QTRY_COMPARE(fixture.ports.listings(), listings + 1);

        QElapsedTimer clock;
        clock.start();
        fixture.app.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed()) + " ms"));
        // The listing left behind comes back to nobody; the source outlives it.
        fixture.ports.release();
        QTRY_COMPARE(fixture.ports.returned(), fixture.ports.listings());
        QTest::qWait(50);  // its answer, sent to a watcher that is gone, is dropped
    }

    void source_dropped_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("source_first");  // dropped before the window goes, or after
        QTest::newRow("a round, the source dropped first") << "follow" << true;
        QTest::newRow("a refresh, the window gone first") << "refresh" << false;
    }

    void source_dropped()
    {
        QFETCH(QString, listing);
        QFETCH(bool, source_first);
        auto source = std::make_shared<ListedPorts>();
        source->set(QList<PortRecord>{port("COM3")});
        RecordedDialogs dialogs;
        auto app = std::make_unique<ProgrammerApp>(source, dialogs, QStringLiteral("/nonexistent/esptool.exe"));
        QVERIFY(settle(*app));
        source->hold_next();
        const int listings = source->listings();
        if (listing == "follow")
            QVERIFY(app->port_watcher()->poll());
        else
            ui(*app).btn_refresh->click();
        QTRY_COMPARE(source->listings(), listings + 1);

        // Its maker keeps no reference: only the stuck listing holds the source now.
        const std::weak_ptr<ListedPorts> held = source;
        if (source_first)
            source.reset();
        app.reset();
        source.reset();
        QVERIFY(!held.expired());
        held.lock()->release();
        // Back, to a watcher that is gone: it lets go of the source, the last to hold it.
        QTRY_VERIFY(held.expired());
        QTest::qWait(50);  // its answer, sent to nobody, is dropped
    }

    void throwing_source_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::newRow("the window's start") << "start";
        QTest::newRow("a round of the watcher's") << "follow";
        QTest::newRow("the refresh button") << "refresh";
    }

    void throwing_source()
    {
        QFETCH(QString, listing);
        WindowFixture fixture({port("COM3")});
        fixture.ports.throw_next();
        if (listing == "start")
            fixture.make("/nonexistent/esptool.exe");
        ProgrammerApp& app = *fixture.app;
        const int entries = listing == "start" ? 0 : 1;
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM4")});
        if (listing == "follow")
            follow(app);
        else if (listing == "refresh")
            ui(app).btn_refresh->click();
        QVERIFY(settle(app));
        QCOMPARE(ui(app).cmb_port->count(), entries);
        QVERIFY(fixture.dialogs.calls.isEmpty());

        // The next listing is shown as ever.
        follow(app);
        QCOMPARE(ui(app).cmb_port->count(), 2);
        QCOMPARE(app.selected_port(), QString("COM3"));
    }

    void within_two_seconds()
    {
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Where the system gives no notices of devices (follows_notices: where it does).
        app.port_watcher()->use_notices(false);
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF)});
        QTRY_COMPARE_WITH_TIMEOUT(app.selected_port(), QString("COM8"), 2000 + 500);
        fixture.ports.set(QList<PortRecord>{port("COM8", "", ESPRESSIF)});
        QTRY_COMPARE_WITH_TIMEOUT(ui(app).cmb_port->count(), 1, 2000 + 500);
        // The chosen board itself is given the grace of a board that resets.
        fixture.ports.set(QList<PortRecord>{});
        QTRY_COMPARE_WITH_TIMEOUT(ui(app).cmb_port->count(), 0,
                                  (PortWatcher::GRACE_LISTINGS + 1) * PortWatcher::INTERVAL_MS + 500);
    }

    void follows_notices()
    {
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        PortWatcher& watcher = *app.port_watcher();
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        watcher.use_notices(false);
        QCOMPARE(watcher.interval(), PortWatcher::INTERVAL_MS);
        watcher.use_notices(true);
        QCOMPARE(watcher.interval(), PortWatcher::NOTICED_INTERVAL_MS);

        // A board plugged in: the notice lists at once.
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM7", "", ESPRESSIF)});
        QElapsedTimer since;
        since.start();
        emit watcher.notices().changed();
        QTRY_COMPARE_WITH_TIMEOUT(app.selected_port(), QString("COM7"), 1000);
        QVERIFY(since.elapsed() < PortWatcher::INTERVAL_MS);
        QCOMPARE(watcher.interval(), PortWatcher::NOTICED_INTERVAL_MS);

        // A notice during a flash is owed: listed by the quick timer once the flash is over.
        app.set_running(true);
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM7", "", ESPRESSIF), port("COM4")});
        emit watcher.notices().changed();
        QCOMPARE(watcher.interval(), PortWatcher::INTERVAL_MS);
        QTest::qWait(100);
        QCOMPARE(ui(app).cmb_port->count(), 2);
        app.set_running(false);
        QTRY_COMPARE_WITH_TIMEOUT(ui(app).cmb_port->count(), 3, PortWatcher::INTERVAL_MS + 1000);
        QTRY_COMPARE(watcher.interval(), PortWatcher::NOTICED_INTERVAL_MS);

        // The chosen board resets: one notice as it goes, and the quick timer counts its grace,
        // which a notice as it comes back ends.
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM4")});
        emit watcher.notices().changed();
        QTRY_COMPARE(watcher.interval(), PortWatcher::INTERVAL_MS);
        QCOMPARE(app.selected_port(), QString("COM7"));
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM7", "", ESPRESSIF), port("COM4")});
        emit watcher.notices().changed();
        QTRY_COMPARE(watcher.interval(), PortWatcher::NOTICED_INTERVAL_MS);
        QCOMPARE(app.selected_port(), QString("COM7"));

        // Gone for good: the quick timer drops it after the grace, with no further notice.
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM4")});
        emit watcher.notices().changed();
        QTRY_COMPARE_WITH_TIMEOUT(app.selected_port(), QString("COM3"),
                                  (PortWatcher::GRACE_LISTINGS + 1) * PortWatcher::INTERVAL_MS + 1000);
        QTRY_COMPARE(watcher.interval(), PortWatcher::NOTICED_INTERVAL_MS);
    }
};

QTEST_MAIN(TestPortWatcher)
#include "test_port_watcher.moc"
