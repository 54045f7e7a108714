// The port chooser following boards plugged in and out, through the window's port watcher.
//
// | case               | what it guards                                                          |
// |--------------------|-------------------------------------------------------------------------|
// | followed_device    | choice kept; a new Espressif port over a plain choice; ranked first     |
// | window_follows     | the chooser after a listing: kept, fallen back, new board, empty        |
// | unchanged_list     | no rebuild when nothing changed; detection and a red dot stay           |
// | not_followed       | open popup and running flash leave the list; the next listing catches up |
// | no_enumerator      | a source that cannot list leaves the chooser as it is                   |
// | off_the_thread     | the listing runs off the window's thread                                |
// | within_two_seconds | a shown window follows on its own, with no call                         |
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"
#include "ui/port_watcher.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

namespace {

constexpr int ESPRESSIF = 0x303A;

// Lists once through the watcher and waits until the window has taken the listing.
void follow(ProgrammerApp& app)
{
    QSignalSpy listed(app.port_watcher, &PortWatcher::listed);
    app.port_watcher->poll();
    QVERIFY(listed.wait(5000));
}

void pick(ProgrammerApp& app, const QString& device)
{
    for (int index = 0; index < app.cmb_port->count(); ++index) {
        if (device_from_text(app.cmb_port->itemText(index)) == device) {
            app.cmb_port->setCurrentIndex(index);
            emit app.cmb_port->activated(index);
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
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("entries");
        QTest::newRow("choice kept") << QList<PortRecord>{port("COM3"), port("COM4")} << "COM4"
                                     << QList<PortRecord>{port("COM3"), port("COM4"), port("COM1")} << "COM4" << 3;
        QTest::newRow("chosen port unplugged: first entry, as refresh")
            << QList<PortRecord>{port("COM3"), port("COM4", "USB Serial")} << "COM3"
            << QList<PortRecord>{port("COM1"), port("COM4", "USB Serial")} << "COM4" << 2;
        QTest::newRow("board plugged in: selected")
            << QList<PortRecord>{port("COM1"), port("COM3")} << "COM3"
            << QList<PortRecord>{port("COM1"), port("COM3"), port("COM12", "USB JTAG/serial debug unit", ESPRESSIF)}
            << "COM12" << 3;
        QTest::newRow("everything unplugged")
            << QList<PortRecord>{port("COM3")} << "COM3" << QList<PortRecord>{} << "" << 0;
        QTest::newRow("first board on an empty list")
            << QList<PortRecord>{} << "" << QList<PortRecord>{port("COM5", "", ESPRESSIF)} << "COM5" << 1;
    }

    void window_follows()
    {
        QFETCH(QList<PortRecord>, before);
        QFETCH(QString, picked);
        QFETCH(QList<PortRecord>, now);
        QFETCH(QString, selected);
        QFETCH(int, entries);
        WindowFixture fixture(before);
        ProgrammerApp& app = *fixture.app;
        if (!picked.isEmpty())
            pick(app, picked);
        fixture.ports.set(now);
        follow(app);
        QCOMPARE(app.selected_port(), selected);
        QCOMPARE(app.cmb_port->count(), entries);
        QCOMPARE(app.cmb_port->currentText(), app.port_var.get());
    }

    void unchanged_list()
    {
        WindowFixture fixture({port("COM3"), port("COM5", "", ESPRESSIF)});
        ProgrammerApp& app = *fixture.app;
        pick(app, "COM3");
        app.ui_queue.put(UiMessageKind::detected, "COM3");
        app._drain_queue();
        QSignalSpy removed(app.cmb_port->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(app.cmb_port->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy index(app.cmb_port, &QComboBox::currentIndexChanged);

        follow(app);
        QCOMPARE(removed.count() + inserted.count() + index.count(), 0);
        QCOMPARE(app.device_dot_color(), QString("#16a34a"));

        // Another port appearing keeps the chosen port, its detection and its dot.
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM5", "", ESPRESSIF), port("COM4")});
        follow(app);
        QCOMPARE(app.cmb_port->count(), 3);
        QCOMPARE(app.selected_port(), QString("COM3"));
        QCOMPARE(app.detected_port, std::optional<QString>("COM3"));
        QCOMPARE(app.lbl_device_value->text(), fill(text("ru", "detected"), "port", "COM3"));

        // A red dot after a failed check stays too; only a change of port makes it grey.
        app.ui_queue.put(UiMessageKind::device_error, "COM3");
        app._drain_queue();
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM5", "", ESPRESSIF)});
        follow(app);
        QCOMPARE(app.device_dot_color(), QString("#dc2626"));
        fixture.ports.set(QList<PortRecord>{port("COM5", "", ESPRESSIF)});
        follow(app);
        QCOMPARE(app.selected_port(), QString("COM5"));
        QCOMPARE(app.device_dot_color(), QString("#9ca3af"));
    }

    void not_followed_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::newRow("popup open") << true;
        QTest::newRow("flash running") << false;
    }

    void not_followed()
    {
        QFETCH(bool, popup);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        if (popup) {
            app.cmb_port->showPopup();
            QTRY_VERIFY(app.cmb_port->view()->isVisible());
        } else {
            app.set_running(true);
        }
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF)});
        follow(app);
        QCOMPARE(app.cmb_port->count(), 1);
        QCOMPARE(app.selected_port(), QString("COM3"));

        if (popup)
            app.cmb_port->hidePopup();
        else
            app.set_running(false);
        QTRY_VERIFY(!app.cmb_port->view()->isVisible());
        follow(app);
        QCOMPARE(app.cmb_port->count(), 2);
        QCOMPARE(app.selected_port(), QString("COM8"));
    }

    void no_enumerator()
    {
        WindowFixture fixture({port("COM3")});
        fixture.ports.set(std::nullopt);
        follow(*fixture.app);
        QCOMPARE(fixture.app->cmb_port->count(), 1);
        QCOMPARE(fixture.app->selected_port(), QString("COM3"));
        QVERIFY(fixture.dialogs.calls.isEmpty());
    }

    void off_the_thread()
    {
        WindowFixture fixture({port("COM3")});
        QCOMPARE(fixture.ports.listed_on(), QThread::currentThread());  // the start-up listing
        follow(*fixture.app);
        QVERIFY(fixture.ports.listed_on() != nullptr);
        QVERIFY(fixture.ports.listed_on() != QThread::currentThread());
    }

    void within_two_seconds()
    {
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM8", "", ESPRESSIF)});
        QTRY_COMPARE_WITH_TIMEOUT(app.selected_port(), QString("COM8"), 2000 + 500);
        fixture.ports.set(QList<PortRecord>{port("COM3")});
        QTRY_COMPARE_WITH_TIMEOUT(app.selected_port(), QString("COM3"), 2000 + 500);
    }
};

QTEST_MAIN(TestPortWatcher)
#include "test_port_watcher.moc"
