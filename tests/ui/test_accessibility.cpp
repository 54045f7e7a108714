// SPDX-License-Identifier: MIT
// The window for keyboards and screen readers, checked through QAccessible and key presses.
//
// | case               | what it guards                                                          |
// |--------------------|-------------------------------------------------------------------------|
// | names              | names and descriptions of the parts without text, in either language    |
// | dot_meaning        | the dot's name says what its colour means                               |
// | progress_value     | the bar's description is its percentage                                 |
// | status_announced   | a changed status line is sent to assistive technology, once             |
// | tab_order          | Tab visits the controls in reading order, the log when it is shown      |
// | keys_press         | Space and Enter press buttons and language switches                     |
// | focus_shows        | every control looks different with the keyboard focus                   |
// | held_key           | a held Enter or Space presses once: one box, no details toggled by the  |
// |                    | repeats, a box of ours not closed by them                               |
// | focus_after_flash  | the flash button has the focus again when a flash ends                  |
// | focus_marks        | no focus mark until the keyboard is used; gone again with the pointer   |
#include "tests/support/fake_tool.h"
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "texts/accessible_texts.h"
#include "texts/catalogue.h"
#include "ui/accessibility.h"
#include "ui/program.h"
#include "ui/wrap_label.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

namespace {

QString name_of(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); }
QString description_of(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
}

// The texts of the labels that label `widget` for assistive technology.
QStringList labels_of(QWidget* widget)
{
    QStringList labels;
    for (const auto& [label, relation] : QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label))
        labels.append(label->text(QAccessible::Name));
    return labels;
}

// Events assistive technology was sent: their type, their object and its name at that moment.
struct SentEvent {
    QAccessible::Event type;
    QObject* object;
    QString name;
};
QList<SentEvent> sent;

void record(QAccessibleEvent* event)
{
    QAccessibleInterface* target = event->accessibleInterface();
    sent.append({event->type(), event->object(), target ? target->text(QAccessible::Name) : QString()});
}

QStringList names_sent_by(QObject* object, QAccessible::Event type)
{
    QStringList names;
    for (const SentEvent& event : sent)
        if (event.object == object && event.type == type)
            names.append(event.name);
    return names;
}

// A key held down: its press, `repeats` auto-repeats (a release and a press each, as X11 and
// Windows send them) and its release, sent where the focus is at each step.
void hold_key(Qt::Key key, int repeats)
{
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    };
    send(QEvent::KeyPress, false);
    for (int repeat = 0; repeat < repeats; ++repeat) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
}

void show_active(ProgrammerApp& app)
{
    app.show();
    app.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app));
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    QTemporaryDir _files;

private slots:
    // The focus frames are drawn as the program draws them, in its style.
    void initTestCase() { use_program_style(); }

    void init() { sent.clear(); }

    void names_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("Russian") << "ru";
        QTest::newRow("English") << "en";
    }

    void names()
    {
        QFETCH(QString, lang);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        // Switched away and back, so the texts follow the language buttons.
        (lang == "ru" ? ui(app).rb_en : ui(app).rb_ru)->click();
        (lang == "ru" ? ui(app).rb_ru : ui(app).rb_en)->click();
        const auto said = [&](const char* key) { return accessible_text(lang, key); };

        QCOMPARE(name_of(ui(app).rb_ru), said("language_ru"));
        QCOMPARE(name_of(ui(app).rb_en), said("language_en"));
        QCOMPARE(description_of(ui(app).rb_en), said("language_description"));
        QCOMPARE(name_of(ui(app).ent_zip), text(lang, "firmware"));
        QCOMPARE(description_of(ui(app).ent_zip), said("zip_description"));
        QCOMPARE(ui(app).cmb_port->accessibleName(), text(lang, "port"));
        QCOMPARE(labels_of(ui(app).cmb_port), QStringList{text(lang, "port")});
        QCOMPARE(labels_of(ui(app).ent_zip), QStringList{text(lang, "firmware")});
        QCOMPARE(description_of(ui(app).cmb_port), said("port_description"));
        QCOMPARE(name_of(ui(app).device_dot), fill(said("device_dot"), "state", said("dot_unchecked")));
        QCOMPARE(name_of(ui(app).badge), fill(said("status_badge"), "badge", text(lang, "ready_badge")));
        QCOMPARE(description_of(ui(app).badge), text(lang, "status_ready"));
        QCOMPARE(name_of(ui(app).lbl_status), text(lang, "status_ready"));
        QCOMPARE(name_of(ui(app).progress), said("progress"));
        QCOMPARE(description_of(ui(app).progress), fill(said("progress_value"), "percent", "0"));
        QCOMPARE(name_of(ui(app).details_text), said("log"));
        QCOMPARE(description_of(ui(app).details_text), said("log_description"));
        QCOMPARE(name_of(ui(app).btn_details), text(lang, "details"));
        QCOMPARE(description_of(ui(app).btn_details), said("details_show"));
        QCOMPARE(name_of(ui(app).lbl_version_value), fill(said("version_value"), "version", said("version_unknown")));
        ui(app).btn_details->click();
        QCOMPARE(description_of(ui(app).btn_details), said("details_hide"));

        fixture.dialogs.files_to_choose = {write_good_package(_files.path(), "station_v4.2.0.zip")};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));
        QCOMPARE(name_of(ui(app).lbl_version_value), fill(said("version_value"), "version", "V4.2.0"));
    }

    void dot_meaning()
    {
        FakeTool tool;
        WindowFixture fixture({port("COM3")}, FakeTool::path());
        ProgrammerApp& app = *fixture.app;
        ui(app).rb_en->click();
        const auto dot = [](const char* state) {
            return fill(accessible_text("en", "device_dot"), "state", accessible_text("en", state));
        };
        fixture.dialogs.files_to_choose = {write_good_package(_files.path())};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));
        ui(app).btn_flash->click();
        QCOMPARE(name_of(ui(app).device_dot), dot("dot_checking"));
        QTRY_VERIFY(!app.is_running());
        QCOMPARE(name_of(ui(app).device_dot), dot("dot_detected"));
        app.job_queue().put(UiMessageKind::device_error, "COM3");
        app._drain_queue();
        QCOMPARE(name_of(ui(app).device_dot), dot("dot_failed"));
        ui(app).btn_refresh->click();
        QVERIFY(settle(app));
        QCOMPARE(name_of(ui(app).device_dot), dot("dot_unchecked"));
    }

    void progress_value()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        app.job_queue().put_progress(45.4);
        app._drain_queue();
        QCOMPARE(description_of(ui(app).progress), QString::fromUtf8("Выполнено 45 %"));
        ui(app).rb_en->click();
        QCOMPARE(description_of(ui(app).progress), QString("45% done"));
    }

    void status_announced()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        ui(app).rb_en->click();
        set_announcer(record);

        app.job_queue().put(UiMessageKind::success, QString());
        app._drain_queue();
        const QString done = text("en", "status_success");
        QCOMPARE(done, QString("Done! Firmware was written successfully."));
        QCOMPARE(names_sent_by(ui(app).lbl_status, QAccessible::NameChanged).count(done), 1);
        QCOMPARE(name_of(ui(app).badge), "Status: " + text("en", "success_badge"));
        QCOMPARE(description_of(ui(app).badge), done);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QCOMPARE(names_sent_by(ui(app).lbl_status, QAccessible::Announcement).count(done), 1);
#endif

        // The same status again tells nothing new.
        sent.clear();
        app._set_status(StatusKind::success);
        QCOMPARE(names_sent_by(ui(app).lbl_status, QAccessible::NameChanged), QStringList());
        set_announcer(nullptr);
    }

    void tab_order_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("details");
        QTest::newRow("Russian, log hidden") << false << false;
        QTest::newRow("English, log shown") << true << true;
    }

    void tab_order()
    {
        QFETCH(bool, english);
        QFETCH(bool, details);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        if (english)
            ui(app).rb_en->click();
        if (details)
            app.toggle_details();
        show_active(app);

        // The focus chain holds every control in reading order.
        QList<QWidget*> reading{ui(app).rb_ru,      ui(app).rb_en,       ui(app).ent_zip,
                                ui(app).btn_browse, ui(app).cmb_port,    ui(app).btn_refresh,
                                ui(app).btn_flash,  ui(app).btn_details, ui(app).details_text};
        QList<QWidget*> chain;
        for (QWidget* widget = ui(app).rb_ru->nextInFocusChain(); widget != ui(app).rb_ru;
             widget = widget->nextInFocusChain())
            if (reading.contains(widget))
                chain.append(widget);
        QCOMPARE(chain, reading.mid(1));

        // Tab stops once on the language switch (the arrows move inside it), as in any radio group.
        QRadioButton* language = english ? ui(app).rb_en : ui(app).rb_ru;
        reading.removeOne(english ? ui(app).rb_ru : ui(app).rb_en);
        if (!details)
            reading.removeOne(ui(app).details_text);
        language->setFocus(Qt::TabFocusReason);
        QList<QWidget*> visited{QApplication::focusWidget()};
        for (qsizetype step = 1; step <= reading.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget());
        }
        QCOMPARE(visited, reading + QList<QWidget*>{language});
    }

    void keys_press_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char* button : {"details", "flash", "english"}) {
            QTest::newRow(qPrintable(QString(button) + " with Space")) << button << int(Qt::Key_Space);
            QTest::newRow(qPrintable(QString(button) + " with Enter")) << button << int(Qt::Key_Return);
            QTest::newRow(qPrintable(QString(button) + " with keypad Enter")) << button << int(Qt::Key_Enter);
        }
    }

    void keys_press()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        show_active(app);
        QAbstractButton* pressed = button == "details" ? static_cast<QAbstractButton*>(ui(app).btn_details)
            : button == "flash"                        ? static_cast<QAbstractButton*>(ui(app).btn_flash)
                                                       : static_cast<QAbstractButton*>(ui(app).rb_en);
        pressed->setFocus(Qt::TabFocusReason);
        QSignalSpy clicked(pressed, &QAbstractButton::clicked);
        QTest::keyClick(pressed, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(clicked.count(), 1);
        if (button == "details")
            QVERIFY(app.details_shown());
        else if (button == "flash")
            QCOMPARE(fixture.dialogs.boxes(),
                     QStringList{"warning|" + text("ru", "zip_missing_title") + "|" + text("ru", "zip_missing")});
        else
            QCOMPARE(app.language(), QString("en"));
    }

    void focus_shows()
    {
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        app.toggle_details();
        show_active(app);
        // Styles draw the focus once the keyboard has moved it, as a Tab does.
        ui(app).rb_ru->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ui(app).rb_ru, Qt::Key_Tab);
        for (QWidget* control :
             QList<QWidget*>{ui(app).rb_ru, ui(app).ent_zip, ui(app).btn_browse, ui(app).cmb_port, ui(app).btn_refresh,
                             ui(app).btn_flash, ui(app).btn_details, ui(app).details_text}) {
            app.setFocus();
            QTRY_VERIFY(!control->hasFocus());
            const QImage without = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(control->hasFocus());
            QVERIFY2(control->grab().toImage() != without, qPrintable(name_of(control)));
        }

        // The flash button's own style has no frame: with the focus its edge turns dark, plain to see.
        const auto edge = [&app] {
            return ui(app).btn_flash->grab().toImage().pixelColor(1, ui(app).btn_flash->height() / 2);
        };
        ui(app).btn_flash->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ui(app).btn_flash->hasFocus());
        QCOMPARE(edge().name(), QString("#0b1f3d"));
        ui(app).btn_browse->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!ui(app).btn_flash->hasFocus());
        QCOMPARE(edge().name(), QString("#1565c0"));
    }

    void held_key_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void held_key()
    {
        QFETCH(int, key);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        show_active(app);

        // No package: one warning, however long the key is held.
        ui(app).btn_flash->setFocus(Qt::TabFocusReason);
        hold_key(Qt::Key(key), 3);
        QCOMPARE(fixture.dialogs.boxes().size(), 1);

        // A flash under way has moved the focus on; the key's repeats press nothing there.
        ui(app).btn_details->setFocus(Qt::TabFocusReason);
        QSignalSpy toggled(ui(app).btn_details, &QAbstractButton::clicked);
        hold_key(Qt::Key(key), 4);
        QCOMPARE(toggled.count(), 1);
        QVERIFY(app.details_shown());

        // Nor in a box of ours, which the repeats of the key that opened it would close at once.
        QMessageBox box(QMessageBox::Warning, "Title", "Text", QMessageBox::Ok, &app);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        box.button(QMessageBox::Ok)->setFocus();
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(box.button(QMessageBox::Ok), &repeat);
        QVERIFY(box.isVisible());
    }

    void focus_after_flash()
    {
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        show_active(app);
        ui(app).btn_flash->setFocus(Qt::TabFocusReason);
        app.set_running(true);
        QTRY_VERIFY(!ui(app).btn_flash->hasFocus());
        app.job_queue().put(UiMessageKind::error, "esptool exit code: 2");
        app._drain_queue();
        QTRY_VERIFY(ui(app).btn_flash->hasFocus());
    }

    void focus_marks()
    {
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        show_active(app);
        const auto looks = [](QWidget* control, QWidget* focused) {
            focused->setFocus(Qt::OtherFocusReason);
            return QTest::qWaitFor([focused] { return focused->hasFocus(); }, 2000) ? control->grab().toImage()
                                                                                    : QImage();
        };
        // At start, with the focus given by the window rather than the keyboard, the focus is not
        // marked on the language switch nor on the flash button.
        for (QWidget* control : QList<QWidget*>{ui(app).rb_ru, ui(app).btn_flash}) {
            const QImage unfocused = looks(control, ui(app).btn_browse);
            QVERIFY(!unfocused.isNull());
            QCOMPARE(looks(control, control), unfocused);
        }

        QTest::keyClick(ui(app).btn_browse, Qt::Key_Tab);
        for (QWidget* control : QList<QWidget*>{ui(app).rb_ru, ui(app).btn_flash})
            QVERIFY2(looks(control, control) != looks(control, ui(app).btn_browse), qPrintable(name_of(control)));

        QTest::mouseClick(ui(app).lbl_footer, Qt::LeftButton);
        for (QWidget* control : QList<QWidget*>{ui(app).rb_ru, ui(app).btn_flash})
            QVERIFY2(looks(control, control) == looks(control, ui(app).btn_browse), qPrintable(name_of(control)));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
