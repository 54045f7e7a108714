// SPDX-License-Identifier: MIT
// What the window shows: languages, status looks, device line and dot, the port chooser, the log
// and the details panel, all through the real widgets.
//
// | case                        | what it guards                                               |
// |-----------------------------|--------------------------------------------------------------|
// | language_switch             | every catalogue text re-applied; log, path, version, bar kept |
// | status_looks                | badge text and colours, status line, "working" default        |
// | drawn_looks                 | the badge and the dot are drawn in their colours after changes |
// | language_after_success      | status back to ready, detected port and green dot kept        |
// | device_line                 | refresh, pick, re-pick, vanished port: detection forgotten    |
// | chooser                     | listed once at start, ranked entries, selection kept, first   |
// |                             | entry, empty list                                             |
// | language_relists_ports      | a port plugged in meanwhile shows; the selection stays        |
// | log                         | appends at the end, empty text changes nothing                |
// | long_lines                  | a line past 4096 characters is broken, in any pieces          |
// | long_output                 | the last KEEP characters kept, whole lines; one first line    |
// |                             | says how much went, in the window's language; clear restarts  |
// | details_toggle              | arrows, placement before the footer, sizes after user resize  |
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"
#include "ui/log_view.h"
#include "ui/wrap_label.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

namespace {

QString dot_of(const ProgrammerApp& app) { return app.device_dot_color(); }

// The details widget is a LogView, so an unchecked static_cast reaches left_out(), which the plain
// text edit interface lacks; this relies on details_text really being a LogView.
LogView& log_view(ProgrammerApp& app) { return *static_cast<LogView*>(ui(app).details_text); }

// Whether `widget` as drawn now has a pixel of exactly `color`.
bool drawn_with(QWidget* widget, const QString& color)
{
    // grab() paints the widget as it looks now; converting to RGB32 makes every pixel opaque, so
    // an exact comparison with a QColor built from a hex name can match.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // One exact pixel is enough, so blended edge pixels neither help nor hurt; the scan stops at
    // the first match and answers false when there is none.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(color))
                return true;
    return false;
}

// Refresh pressed as often, and as long after the chosen port went, as its grace takes: the port
// missing for good.
void refresh_past_grace(ProgrammerApp& app)
{
    // The real clock is saved here and put back at the end, because the watcher measures its grace
    // with this clock.
    const std::function<qint64()> clock = app.port_watcher()->clock;
    qint64 now = clock();
    // The watcher now reads the local `now`, captured by reference, so this clock is only valid
    // while this function runs; that is why the saved clock is restored before returning.
    app.port_watcher()->clock = [&now] { return now; };
    // Each listing comes GRACE_MS after the one before it, so GRACE_LISTINGS refreshes both reach
    // the count of listings and move the time forward.
    for (int listing = 0; listing < PortWatcher::GRACE_LISTINGS; ++listing, now += PortWatcher::GRACE_MS) {
        ui(app).btn_refresh->click();
        // Each refresh must settle before time moves on, so every listing is finished before the
        // next one starts.
        QVERIFY(settle(app));
    }
    app.port_watcher()->clock = clock;
}

// setCurrentIndex alone does not emit activated(), because Qt emits that signal only for user
// interaction, so it is emitted by hand to make the window react as it would to a user's pick.
void pick(ProgrammerApp& app, int index)
{
    // The index is set first so that whatever handles activated() already sees the new current
    // entry.
    ui(app).cmb_port->setCurrentIndex(index);
    emit ui(app).cmb_port->activated(index);
}

}  // namespace

// Each private slot is a test case, and a slot ending in _data supplies the rows that QFETCH reads
// in the slot of the same name.
class TestPresentation : public QObject {
    Q_OBJECT

private slots:
    // The window starts in Russian, so the "back to Russian" row switches to English first;
    // otherwise the click back would not change anything.
    void language_switch_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("to English") << "en";
        QTest::newRow("back to Russian") << "ru";
    }

    void language_switch()
    {
        QFETCH(QString, lang);
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        QVERIFY(ui(app).rb_ru->isChecked());
        QTemporaryDir folder;
        // An empty path means the package could not be written, and the test stops there.
        const QString package = write_good_package(folder.path(), "fw_v1.2.zip");
        QVERIFY(!package.isEmpty());
        app.choose_zip(package);
        QVERIFY(settle(app));
        QCOMPARE(app.package(), QDir::toNativeSeparators(package));
        // Progress 40 goes through the queue and is drained into the bar before the switch, so the
        // check afterwards proves the switch keeps it.
        app.job_queue().put_progress(40);
        app._drain_queue();
        app.log("kept line\n");
        // Clicking an already checked radio button changes nothing, so for "ru" English is chosen
        // first, to make the Russian click a real switch.
        if (lang == "ru")
            ui(app).rb_en->click();
        (lang == "en" ? ui(app).rb_en : ui(app).rb_ru)->click();

        QCOMPARE(app.language(), lang);
        QVERIFY((lang == "en" ? ui(app).rb_en : ui(app).rb_ru)->isChecked());
        // Each widget text must equal its catalogue entry in the new language. Nothing was
        // detected, so the badge and status show the ready texts and the device line shows the
        // waiting text.
        const QList<QPair<QString, QString>> shown = {
            {ui(app).lbl_subtitle->text(), "subtitle"},
            {ui(app).lbl_fw_card->text(), "firmware_card"},
            {ui(app).lbl_firmware->text(), "firmware"},
            {ui(app).btn_browse->text(), "browse"},
            {ui(app).lbl_version->text(), "version"},
            {ui(app).lbl_port_card->text(), "port_card"},
            {ui(app).lbl_port->text(), "port"},
            {ui(app).btn_refresh->text(), "refresh"},
            {ui(app).lbl_device->text(), "device"},
            {ui(app).btn_flash->text(), "flash"},
            {ui(app).badge->text(), "ready_badge"},
            {ui(app).lbl_status->text(), "status_ready"},
            {ui(app).lbl_device_value->text(), "waiting_device"},
        };
        for (const auto& [text, key] : shown)
            QCOMPARE(text, halvorn::text(lang, key));
        // The collapsed details button carries the "▶ " arrow in front of the translated word.
        QCOMPARE(ui(app).btn_details->text(), QString::fromUtf8("▶ ") + halvorn::text(lang, "details"));
        QCOMPARE(ui(app).ent_zip->text(), QDir::toNativeSeparators(package));
        QCOMPARE(ui(app).lbl_version_value->text(), app.version());
        // This guards that the version is something other than the dash, so the compare before it
        // is not between two equal placeholders.
        QVERIFY(app.version() != QString::fromUtf8("—"));
        QCOMPARE(ui(app).progress->value(), 40);
        QCOMPARE(ui(app).details_text->toPlainText(), QString("kept line\n"));
    }

    void status_looks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("badge_key");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("foreground");
        // For example, "=Doing it" expects the line "Doing it" as written, while "status_ready" is
        // looked up in the English catalogue.
        QTest::addColumn<QString>("line");  // a key, or "=" followed by the literal line
        // The ready and error rows pass "ignored" as text: their status line must still be the
        // catalogue line, so any text given for these kinds is dropped.
        QTest::newRow("ready") << int(StatusKind::ready) << "ignored"
                               << "ready_badge"
                               << "#e5e7eb"
                               << "#4b5563"
                               << "status_ready";
        QTest::newRow("working with text") << int(StatusKind::working) << "Doing it"
                                           << "working_badge"
                                           << "#dbeafe"
                                           << "#1d4ed8"
                                           << "=Doing it";
        // A working status with empty text falls back to the status_flashing line.
        QTest::newRow("working, empty text") << int(StatusKind::working) << ""
                                             << "working_badge"
                                             << "#dbeafe"
                                             << "#1d4ed8"
                                             << "status_flashing";
        QTest::newRow("success") << int(StatusKind::success) << ""
                                 << "success_badge"
                                 << "#dcfce7"
                                 << "#15803d"
                                 << "status_success";
        QTest::newRow("error") << int(StatusKind::error) << "ignored"
                               << "error_badge"
                               << "#fee2e2"
                               << "#b91c1c"
                               << "status_error";
    }

    void status_looks()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, badge_key);
        QFETCH(QString, background);
        QFETCH(QString, foreground);
        QFETCH(QString, line);
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        ui(app).rb_en->click();
        // The kind was stored in an int column, so it is cast back to StatusKind here.
        app._set_status(StatusKind(kind), text);
        QCOMPARE(ui(app).badge->text(), halvorn::text("en", badge_key));
        QCOMPARE(app.badge_background(), background);
        QCOMPARE(app.badge_foreground(), foreground);
        QCOMPARE(ui(app).lbl_status->text(), line.startsWith('=') ? line.mid(1) : halvorn::text("en", line));
    }

    // Unlike the status test, this one checks the painted pixels, not the colour values the app
    // reports.
    void drawn_looks()
    {
        WindowFixture fixture({port("COM3")});
        ProgrammerApp& app = *fixture.app;
        app.show();
        // The window must be exposed before grab(), so that layout and styles are applied to what
        // is painted.
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Pixel (1,1), just inside the corner, samples the badge fill; name() gives "#rrggbb" in
        // lower case, which matches the literals.
        const auto badge_drawn = [&app] { return ui(app).badge->grab().toImage().pixelColor(1, 1).name(); };
        QCOMPARE(badge_drawn(), QString("#e5e7eb"));
        QVERIFY(drawn_with(ui(app).device_dot, "#9ca3af"));

        app._set_status(StatusKind::working, "Writing");
        QCOMPARE(badge_drawn(), QString("#dbeafe"));
        // COM3 is the fixture's only port and so the selected one, which lets the detection take
        // effect.
        app.job_queue().put(UiMessageKind::detected, "COM3");
        app._drain_queue();
        QVERIFY(drawn_with(ui(app).device_dot, "#16a34a"));
        // No pixel of the waiting colour may remain, so the dot is repainted whole and not drawn
        // over the old colour.
        QVERIFY(!drawn_with(ui(app).device_dot, "#9ca3af"));
        app.job_queue().put(UiMessageKind::device_error, "COM3");
        app._drain_queue();
        QCOMPARE(badge_drawn(), QString("#fee2e2"));
        QVERIFY(drawn_with(ui(app).device_dot, "#dc2626"));
        // Success carries no port, yet the dot goes back to the detected colour, because the port
        // detected earlier is kept.
        app.job_queue().put(UiMessageKind::success);
        app._drain_queue();
        QCOMPARE(badge_drawn(), QString("#dcfce7"));
        QVERIFY(drawn_with(ui(app).device_dot, "#16a34a"));
    }

    void language_after_success()
    {
        WindowFixture fixture({port("COM3"), port("COM5")});
        ProgrammerApp& app = *fixture.app;
        // COM5 is picked first, so the detection and the success below concern the selected port.
        pick(app, 1);
        app.job_queue().put(UiMessageKind::detected, "COM5");
        app.job_queue().put(UiMessageKind::success);
        app._drain_queue();
        QCOMPARE(ui(app).progress->value(), 100);

        // A language switch after success puts the badge back to ready. The detected port, the dot
        // colour and the full progress bar stay.
        ui(app).rb_en->click();
        QCOMPARE(ui(app).badge->text(), QString("READY"));
        // The English text is written out here, not looked up, so it also checks that COM5 is
        // filled into the detected line.
        QCOMPARE(ui(app).lbl_device_value->text(), QString("ESP32-S3 detected on COM5"));
        QCOMPARE(dot_of(app), QString("#16a34a"));
        QCOMPARE(ui(app).progress->value(), 100);
    }

    void device_line()
    {
        WindowFixture fixture({port("COM3"), port("COM5")});
        ProgrammerApp& app = *fixture.app;
        app.job_queue().put(UiMessageKind::detected, "COM3");
        app._drain_queue();
        QCOMPARE(dot_of(app), QString("#16a34a"));

        // A refresh keeping the same port keeps the detection.
        ui(app).btn_refresh->click();
        QVERIFY(settle(app));
        QCOMPARE(dot_of(app), QString("#16a34a"));
        // The "detected" line is filled in with the port name, here COM3.
        QCOMPARE(ui(app).lbl_device_value->text(), fill(text("ru", "detected"), "port", "COM3"));

        // Another port forgets it, and coming back does not bring it back.
        pick(app, 1);
        // Picking another port drops the detection: the dot and the device line go back to the
        // waiting look.
        QCOMPARE(dot_of(app), QString("#9ca3af"));
        QCOMPARE(ui(app).lbl_device_value->text(), text("ru", "waiting_device"));
        pick(app, 0);
        QCOMPARE(dot_of(app), QString("#9ca3af"));
        // Picking COM3 again does not bring the detection back, because nothing is remembered per
        // port.
        QVERIFY(!app.detected());

        // After a failed check the dot is red until a refresh.
        app.job_queue().put(UiMessageKind::device_error, "COM3");
        app._drain_queue();
        QCOMPARE(dot_of(app), QString("#dc2626"));
        ui(app).btn_refresh->click();
        QVERIFY(settle(app));
        // The refresh clears the failed look back to the waiting colour.
        QCOMPARE(dot_of(app), QString("#9ca3af"));

        // The detected port unplugged: kept through its grace (it may be resetting), then the first
        // entry is shown and the detection goes.
        app.job_queue().put(UiMessageKind::detected, "COM3");
        app._drain_queue();
        // COM3 is now gone from the listing; only when the grace is over does the window let go of
        // it.
        fixture.ports.set(QList<PortRecord>{port("COM5")});
        refresh_past_grace(app);
        // Once the grace is over, the selection falls to the first entry that remains, COM5.
        QCOMPARE(app.selected_port(), QString("COM5"));
        QCOMPARE(dot_of(app), QString("#9ca3af"));
        QVERIFY(!app.detected());
    }

    void chooser()
    {
        // The three ports differ only in description and in the third argument: COM1 and COM9 have
        // descriptions, COM7 has an empty one and the extra number.
        WindowFixture fixture(
            {port("COM1", "Communications Port"), port("COM9", "USB-SERIAL CH340 (COM9)"), port("COM7", "", 0x303A)});
        ProgrammerApp& app = *fixture.app;
        // A listing takes tens of milliseconds: the window's start makes one, choosing the best-ranked port.
        QCOMPARE(fixture.ports.listings(), 1);
        QCOMPARE(ui(app).cmb_port->count(), 3);
        // The ranked order puts COM7 first with a star. An entry shows " — description" only when
        // it has one, and COM1 ends up last, at index 2.
        QCOMPARE(ui(app).cmb_port->itemText(0), QString::fromUtf8("COM7 ★"));
        QCOMPARE(ui(app).cmb_port->itemText(1), QString::fromUtf8("COM9 — USB-SERIAL CH340 (COM9)"));
        QCOMPARE(ui(app).cmb_port->currentText(), QString::fromUtf8("COM7 ★"));
        QCOMPARE(app.selected_port(), QString("COM7"));

        // Index 2 is COM1; port_text() returns the whole entry text, not just the port name.
        pick(app, 2);
        QCOMPARE(app.port_text(), QString::fromUtf8("COM1 — Communications Port"));
        // A refresh keeps the user's pick even though it is not the first-ranked entry.
        ui(app).btn_refresh->click();
        QVERIFY(settle(app));
        QCOMPARE(app.selected_port(), QString("COM1"));

        // COM1 is gone for good after the grace, so the selection moves to the first entry, COM9,
        // and the combo shows the same text.
        fixture.ports.set(QList<PortRecord>{port("COM9", "USB-SERIAL CH340 (COM9)"), port("COM4")});
        refresh_past_grace(app);
        QCOMPARE(app.selected_port(), QString("COM9"));
        QCOMPARE(ui(app).cmb_port->currentText(), app.port_text());

        // An empty listing leaves the combo empty and both port strings empty.
        fixture.ports.set(QList<PortRecord>{});
        refresh_past_grace(app);
        QCOMPARE(ui(app).cmb_port->count(), 0);
        QCOMPARE(app.port_text(), QString());
        QCOMPARE(app.selected_port(), QString());
    }

    void language_relists_ports()
    {
        WindowFixture fixture({port("COM3"), port("COM4")});
        ProgrammerApp& app = *fixture.app;
        pick(app, 1);
        // COM8 is plugged in after the start, without a refresh, so only the language switch can
        // make it show.
        fixture.ports.set(QList<PortRecord>{port("COM3"), port("COM4"), port("COM8", "ESP32-S3", 0x303A)});
        ui(app).rb_en->click();
        // The language switch lists the ports again; settle waits for that listing to finish.
        QVERIFY(settle(app));
        QCOMPARE(ui(app).cmb_port->count(), 3);
        // The new entry joins the list, but the user's pick of COM4 stays selected.
        QCOMPARE(app.selected_port(), QString("COM4"));
    }

    void log()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // With the details open, the text view has a real height, so 200 lines overflow it and the
        // scroll bar gets a range.
        app.toggle_details();
        for (int i = 0; i < 200; ++i)
            app.log(QString("line %1\n").arg(i));
        QApplication::processEvents();
        QScrollBar* bar = ui(app).details_text->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // After the appends, the view follows the end of the log.
        QCOMPARE(bar->value(), bar->maximum());

        // With the view scrolled up to 3, an empty log call must move neither the scroll bar nor
        // the text.
        bar->setValue(3);
        const QString before = ui(app).details_text->toPlainText();
        app.log(QString());
        QCOMPARE(bar->value(), 3);
        QCOMPARE(ui(app).details_text->toPlainText(), before);
        QVERIFY(ui(app).details_text->isReadOnly());

        app.log("tail");
        QVERIFY(ui(app).details_text->toPlainText().endsWith("line 199\ntail"));
        app.clear_log();
        QCOMPARE(ui(app).details_text->toPlainText(), QString());
    }

    // 100000 is longer than the whole text, so that row logs it in one append; 160 and 997 cut
    // lines at many different points.
    void long_lines_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("one append") << 100000;
        QTest::newRow("160-character chunks") << 160;
        QTest::newRow("odd pieces") << 997;
    }

    void long_lines()
    {
        QFETCH(int, piece);
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        // 10 000 characters without a line end, a short line, then a line exactly at the limit.
        const QString text = QString(9999, 'x') + QString::fromUtf8("😀") + "\nshort\n" + QString(4096, 'y') + "\nend";
        qsizetype at = 0;
        while (at < text.size()) {
            qsizetype size = std::min<qsizetype>(piece, text.size() - at);
            // If the cut would fall between the two halves of a surrogate pair, the piece is
            // stretched by one unit so that it ends after the whole emoji.
            if (at + size < text.size() && text.at(at + size).isLowSurrogate())
                ++size;  // the job never hands over half a character
            app.log(text.mid(at, size));
            at += size;
        }
        const QStringList lines = ui(app).details_text->toPlainText().split('\n');
        // The 9999 'x' break into 4096 + 4096 + 1807 with the emoji at the end, then come short,
        // the unbroken 4096 'y' line and end: six lines in all.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QString(4096, 'x'));
        QCOMPARE(lines[1], QString(4096, 'x'));
        QCOMPARE(lines[2], QString(1807, 'x') + QString::fromUtf8("😀"));
        QCOMPARE(lines[3], QString("short"));
        QCOMPARE(lines[4], QString(4096, 'y'));
        QCOMPARE(lines[5], QString("end"));
    }

    void long_output_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("lines");  // in lines of 80, or without a line end
        QTest::newRow("lines, Russian") << "ru" << true;
        QTest::newRow("lines, English") << "en" << true;
        QTest::newRow("no line ends") << "ru" << false;
    }

    void long_output()
    {
        QFETCH(QString, lang);
        QFETCH(bool, lines);
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        if (lang == "en")
            ui(app).rb_en->click();
        const auto shown = [&app] { return ui(app).details_text->toPlainText(); };
        // The second round runs after clear_log(), so it proves the notice and the left_out()
        // count start again from zero.
        for (int round = 0; round < 2; ++round) {
            // Three times what the log keeps, in appends of about 64 KiB, each line telling its number.
            QString sent;
            // Batches are added until three times KEEP has been sent. With line ends each batch is
            // 800 × 80 = 64000 characters; without them it is 800 × 79.
            for (int append = 0; sent.size() < 3 * LogView::KEEP; ++append) {
                QString batch;
                for (int line = 0; line < 800; ++line)
                    batch += QString("%1 line %2").arg(round).arg(append * 800 + line).leftJustified(79, '.') +
                        (lines ? "\n" : "");
                app.log(batch);
                sent += batch;
            }
            const QString all = shown();
            // The first line of the panel is the notice, and everything after it is the kept body.
            const qsizetype notice_end = all.indexOf('\n');
            const QString body = all.mid(notice_end + 1);
            const qint64 left_out = log_view(app).left_out();
            // left_out() is shown in MiB with one decimal (2621440 gives "2.5"), and KEEP in whole
            // MiB by integer division.
            const QString notice =
                fill(fill(text(lang, "log_left_out"), "size", QString::number(left_out / (1024.0 * 1024.0), 'f', 1)),
                     "kept", QString::number(LogView::KEEP / (1024 * 1024)));
            QCOMPARE(all.left(notice_end), notice);
            // Trimming happens in steps, so the body may be up to TRIM_STEP longer than KEEP but
            // never shorter.
            QVERIFY2(body.size() >= LogView::KEEP && body.size() <= LogView::KEEP + LogView::TRIM_STEP,
                     qPrintable(QString::number(body.size())));
            if (lines) {
                // Whole lines go, the rest is exactly the end of what was sent.
                QCOMPARE(left_out + body.size(), sent.size());
                QVERIFY(body.startsWith(QString("%1 line ").arg(round)));
                QCOMPARE(body, sent.right(body.size()));
            } else {
                // The panel's own breaks every LONG_LINE characters are all that was added.
                QString unbroken = body;
                unbroken.remove('\n');
                QCOMPARE(unbroken, sent.right(unbroken.size()));
                // The count dropped may include the panel's own breaks, at most one for every
                // LONG_LINE characters sent.
                QVERIFY(left_out + unbroken.size() <= sent.size() + sent.size() / LogView::LONG_LINE);
            }
            // Clearing must empty the text and also reset the left-out count that the next notice
            // uses.
            app.clear_log();
            QCOMPARE(shown(), QString());
            QCOMPARE(log_view(app).left_out(), 0);
        }
    }

    void details_toggle()
    {
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.log("kept\n");
        QCOMPARE(ui(app).btn_details->text(), QString::fromUtf8("▶ ") + text("ru", "details"));

        ui(app).btn_details->click();
        QVERIFY(app.details_shown());
        // Opening the details resizes the window to 790 × 760; QTRY_COMPARE waits, because the
        // resize is not applied at once.
        QTRY_COMPARE(app.size(), QSize(790, 760));
        QVERIFY(ui(app).details_frame->isVisible());
        QCOMPARE(ui(app).btn_details->text(), QString::fromUtf8("▼ ") + text("ru", "details"));
        // Placed between the details button and the footer, filling the height between them.
        QTRY_VERIFY(ui(app).details_frame->geometry().top() >= ui(app).btn_details->geometry().bottom());
        QVERIFY(ui(app).details_frame->geometry().bottom() < ui(app).lbl_footer->geometry().top());
        QVERIFY(ui(app).details_frame->height() > 120);

        // After a user resize to 1000 × 700, closing still gives 790 × 610, so the size the user
        // chose is not kept.
        app.resize(1000, 700);
        ui(app).btn_details->click();
        QTRY_COMPARE(app.size(), QSize(790, 610));
        QVERIFY(!ui(app).details_frame->isVisible());

        // Reopening after a resize to 900 × 900 gives 790 × 760 again, and the log written before
        // survives the hide and show.
        app.resize(900, 900);
        ui(app).btn_details->click();
        QTRY_COMPARE(app.size(), QSize(790, 760));
        QCOMPARE(ui(app).details_text->toPlainText(), QString("kept\n"));
    }
};

QTEST_MAIN(TestPresentation)
#include "test_presentation.moc"
