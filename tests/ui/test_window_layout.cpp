// SPDX-License-Identifier: MIT
// The window's frame and layout: sizes, what grows with the window, wrapping of the status line.
//
// | case                       | what it guards                                                  |
// |----------------------------|-----------------------------------------------------------------|
// | frame                      | title, 790 × 610 at start, minimum 730 × 560, details hidden    |
// | widening                   | entry, chooser and status line widen; labels and buttons do not |
// | long_status_wraps          | wraps at 620 pixels instead of widening the window              |
// | fixed_texts                | header, language labels, footer                                 |
// | log_font                   | the log is in the fixed-width font, 9 pt, shown or written first |
// | every_letter_drawn         | the fonts, Windows' own or a stand-in, draw every letter shown  |
// | russian_texts_fit          | at the minimum size every label and button shows all its text   |
// | application_left_alone     | making a window does not change the application's style         |
// | found_by_name              | each widget is the one child of the window with its name        |
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"
#include "ui/font_choice.h"
#include "ui/program.h"
#include "ui/wrap_label.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

class TestWindowLayout : public QObject {
    Q_OBJECT

private slots:
    // Sizes and fits are measured in the style the program draws the window in.
    void initTestCase() { use_program_style(); }

    void found_by_name()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        for (const char* name :
             {"lbl_subtitle",     "rb_ru",         "rb_en",        "lbl_fw_card",       "lbl_firmware",
              "ent_zip",          "btn_browse",    "lbl_version",  "lbl_version_value", "lbl_port_card",
              "lbl_port",         "cmb_port",      "btn_refresh",  "lbl_device",        "device_dot",
              "lbl_device_value", "btn_flash",     "badge",        "lbl_status",        "progress",
              "btn_details",      "details_frame", "details_text", "lbl_footer"})
            QVERIFY2(app.findChildren<QWidget*>(QLatin1String(name)).size() == 1, name);
    }

    void frame()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(app.windowTitle(), QString("Halvorn Programmer 1.1"));
        QCOMPARE(app.size(), QSize(790, 610));
        QCOMPARE(app.minimumSize(), QSize(730, 560));
        QVERIFY(!ui(app).details_frame->isVisible());
        QVERIFY(!app.details_shown());
        app.resize(500, 400);
        QCOMPARE(app.size(), QSize(730, 560));
    }

    void widening()
    {
        WindowFixture fixture({port("COM3", "USB Serial")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QWidget* grow[] = {ui(app).ent_zip, ui(app).cmb_port, ui(app).lbl_status, ui(app).btn_flash, ui(app).progress};
        QWidget* keep[] = {ui(app).btn_browse, ui(app).btn_refresh, ui(app).lbl_firmware,
                           ui(app).lbl_port,   ui(app).badge,       ui(app).btn_details};
        QList<int> grow_before, keep_before;
        for (QWidget* widget : grow)
            grow_before.append(widget->width());
        for (QWidget* widget : keep)
            keep_before.append(widget->width());

        app.resize(1100, 610);
        QTRY_COMPARE(app.width(), 1100);
        QApplication::processEvents();
        for (int i = 0; i < 5; ++i)
            QVERIFY2(grow[i]->width() >= grow_before[i] + 300, qPrintable(grow[i]->metaObject()->className()));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(keep[i]->width(), keep_before[i]);
    }

    void long_status_wraps()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const int one_line = ui(app).lbl_status->height();
        app._set_status(StatusKind::working, QString("A long status line that goes on and on ").repeated(8));
        QApplication::processEvents();
        QCOMPARE(app.width(), 790);
        QVERIFY(ui(app).lbl_status->text_rect().width() <= 620);
        QTRY_VERIFY2(ui(app).lbl_status->height() >= 3 * one_line,
                     qPrintable(QString::number(ui(app).lbl_status->height())));
        QCOMPARE(ui(app).lbl_status->heightForWidth(2000), ui(app).lbl_status->heightForWidth(620));
    }

    void fixed_texts()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        QCOMPARE(ui(app).lbl_footer->text(), QString::fromUtf8("Halvorn Programmer 1.1  •  ESP32-S3  •  921600 baud"));
        QCOMPARE(ui(app).rb_ru->text(), QString("RU"));
        QCOMPARE(ui(app).rb_en->text(), QString("EN"));
        QCOMPARE(ui(app).device_dot->text(), QString::fromUtf8("●"));
        QVERIFY(ui(app).ent_zip->isReadOnly());
        QVERIFY(!ui(app).cmb_port->isEditable());
        QCOMPARE(app.version(), QString::fromUtf8("—"));
        QCOMPARE(ui(app).lbl_version_value->text(), QString::fromUtf8("—"));
    }

    void log_font_data()
    {
        QTest::addColumn<bool>("shown_first");
        QTest::newRow("the panel shown first") << true;
        QTest::newRow("text logged first") << false;
    }

    void log_font()
    {
        QFETCH(bool, shown_first);
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        if (shown_first)
            app.toggle_details();
        else
            app.log("> esptool.exe chip-id\n");
        QCOMPARE(ui(app).details_text->font().family(), mono_font_family());
        QCOMPARE(ui(app).details_text->font().pointSize(), 9);
        if (!shown_first)
            app.toggle_details();
        QCOMPARE(ui(app).details_text->font().family(), mono_font_family());
    }

    void every_letter_drawn_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("UI font") << ui_font_family() << QList<int>{8, 9, 10, 11, 12, 21};
        QTest::newRow("log font") << mono_font_family() << QList<int>{9};
    }

    void every_letter_drawn()
    {
        QFETCH(QString, family);
        QFETCH(QList<int>, sizes);
        // Every text of both languages, the marks the window draws, and the Russian alphabet whole.
        QString shown =
            QString::fromUtf8("●▶▼—«»“”•★ АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
        for (const TextTable& table : TEXTS)
            for (const QString& value : table)
                shown += value;
        for (const int size : sizes) {
            // The font the system really draws with (a missing family is mapped to another) covers
            // Cyrillic, and has a glyph of its own for every character.
            const QString drawn = QFontInfo(QFont(family, size)).family();
            QVERIFY2(QFontDatabase::writingSystems(drawn).contains(QFontDatabase::Cyrillic),
                     qPrintable(QString("%1 %2 pt is drawn with %3").arg(family).arg(size).arg(drawn)));
            const QFontMetrics metrics(QFont(family, size));
            for (const char32_t letter : shown.toUcs4()) {
                if (letter > U' ')
                    QVERIFY2(
                        metrics.inFontUcs4(letter),
                        qPrintable(
                            QString("%1 %2 pt lacks U+%3").arg(family).arg(size).arg(uint(letter), 4, 16, QChar('0'))));
            }
        }
    }

    void russian_texts_fit()
    {
        WindowFixture fixture({port("COM3", "USB Serial")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.resize(app.minimumSize());
        QTRY_COMPARE(app.size(), app.minimumSize());
        QApplication::processEvents();
        for (QLabel* label : app.findChildren<QLabel*>()) {
            if (label == ui(app).lbl_status || label->text().isEmpty())
                continue;  // the status line wraps instead
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
        for (QAbstractButton* button : app.findChildren<QAbstractButton*>())
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    }

    void application_left_alone()
    {
        const QStyle* before = QApplication::style();
        WindowFixture fixture;
        fixture.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.app.get()));
        QCOMPARE(QApplication::style(), before);
    }
};

QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
