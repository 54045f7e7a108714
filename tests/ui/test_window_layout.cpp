// The window's frame and layout: sizes, what grows with the window, wrapping of the status line.
//
// | case                       | what it guards                                                  |
// |----------------------------|-----------------------------------------------------------------|
// | frame                      | title, 790 × 610 at start, minimum 730 × 560, details hidden    |
// | widening                   | entry, chooser and status line widen; labels and buttons do not |
// | long_status_wraps          | wraps at 620 pixels instead of widening the window              |
// | fixed_texts                | header, language labels, footer                                 |
#include "tests/ui/window_fixture.h"
#include "ui/wrap_label.h"

#include <QComboBox>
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
    void frame()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(app.windowTitle(), QString("Halvorn Programmer 1.1"));
        QCOMPARE(app.size(), QSize(790, 610));
        QCOMPARE(app.minimumSize(), QSize(730, 560));
        QVERIFY(!app.details_frame->isVisible());
        QVERIFY(!app.details_visible);
        app.resize(500, 400);
        QCOMPARE(app.size(), QSize(730, 560));
    }

    void widening()
    {
        WindowFixture fixture({port("COM3", "USB Serial")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QWidget* grow[] = {app.ent_zip, app.cmb_port, app.lbl_status, app.btn_flash, app.progress};
        QWidget* keep[] = {app.btn_browse, app.btn_refresh, app.lbl_firmware, app.lbl_port, app.badge, app.btn_details};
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
        const int one_line = app.lbl_status->height();
        app._set_status(StatusKind::working, QString("A long status line that goes on and on ").repeated(8));
        QApplication::processEvents();
        QCOMPARE(app.width(), 790);
        QVERIFY(app.lbl_status->text_rect().width() <= 620);
        QTRY_VERIFY2(app.lbl_status->height() >= 3 * one_line, qPrintable(QString::number(app.lbl_status->height())));
        QCOMPARE(app.lbl_status->heightForWidth(2000), app.lbl_status->heightForWidth(620));
    }

    void fixed_texts()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        QCOMPARE(app.lbl_footer->text(), QString::fromUtf8("Halvorn Programmer 1.1  •  ESP32-S3  •  921600 baud"));
        QCOMPARE(app.rb_ru->text(), QString("RU"));
        QCOMPARE(app.rb_en->text(), QString("EN"));
        QCOMPARE(app.device_dot->text(), QString::fromUtf8("●"));
        QVERIFY(app.ent_zip->isReadOnly());
        QVERIFY(!app.cmb_port->isEditable());
        QCOMPARE(app.version_var.get(), QString::fromUtf8("—"));
        QCOMPARE(app.lbl_version_value->text(), QString::fromUtf8("—"));
    }
};

QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
