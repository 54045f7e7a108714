// What the window shows: texts in the current language, the status row, the device line and its
// dot, the port chooser, the log panel and the details panel.
#include "ui/programmer_app.h"

#include "ports/port_source.h"
#include "texts/catalogue.h"
#include "ui/accessibility.h"
#include "ui/qt_translations.h"
#include "ui/window_looks.h"
#include "ui/wrap_label.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <iterator>

namespace halvorn {
namespace {

struct StatusLook {
    const char* badge_key;
    const char* background;
    const char* foreground;
    const char* line_key;
};

const StatusLook& look_of(StatusKind kind)
{
    // In StatusKind order.
    static const StatusLook looks[] = {
        {"ready_badge", "#e5e7eb", "#4b5563", "status_ready"},
        {"working_badge", "#dbeafe", "#1d4ed8", "status_flashing"},
        {"success_badge", "#dcfce7", "#15803d", "status_success"},
        {"error_badge", "#fee2e2", "#b91c1c", "status_error"},
    };
    static_assert(std::size(looks) == static_cast<std::size_t>(StatusKind::error) + 1, "one look per StatusKind");
    return looks[static_cast<int>(kind)];
}

}  // namespace

QString ProgrammerApp::t(const QString& key) const { return text(lang.get(), key); }

void ProgrammerApp::_apply_language()
{
    lbl_subtitle->setText(t(QStringLiteral("subtitle")));
    lbl_fw_card->setText(t(QStringLiteral("firmware_card")));
    lbl_firmware->setText(t(QStringLiteral("firmware")));
    btn_browse->setText(t(QStringLiteral("browse")));
    lbl_version->setText(t(QStringLiteral("version")));
    lbl_port_card->setText(t(QStringLiteral("port_card")));
    lbl_port->setText(t(QStringLiteral("port")));
    btn_refresh->setText(t(QStringLiteral("refresh")));
    lbl_device->setText(t(QStringLiteral("device")));
    btn_flash->setText(t(QStringLiteral("flash")));
    _qt_translations->use(lang.get());
    _show_details_button();

    _show_device_line();
    if (!running)
        _set_status(StatusKind::ready);
    refresh_ports(true);
    describe_window(*this);
}

void ProgrammerApp::_show_device_line()
{
    device_var.set(detected_port ? fill(t(QStringLiteral("detected")), QStringLiteral("port"), *detected_port)
                                 : t(QStringLiteral("waiting_device")));
}

void ProgrammerApp::_set_status(StatusKind kind, const QString& text)
{
    const StatusLook& look = look_of(kind);
    badge_var.set(t(QLatin1String(look.badge_key)));
    _badge_colors = {QLatin1String(look.background), QLatin1String(look.foreground)};
    badge->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; font-family: \"%3\"; font-size: 8pt;"
                                        " font-weight: bold; padding: 3px 8px; }")
                             .arg(_badge_colors.first, _badge_colors.second, _ui_font));
    const bool own_text = kind == StatusKind::working && !text.isEmpty();
    status_var.set(own_text ? text : t(QLatin1String(look.line_key)));
    describe_status(*this);
}

void ProgrammerApp::_set_dot(const QString& color)
{
    _dot_color = color;
    device_dot->setStyleSheet(QStringLiteral("QLabel { background-color: #ffffff; color: %1; font-family: \"%2\";"
                                             " font-size: 12pt; }")
                                  .arg(color, _ui_font));
    describe_dot(*this);
}

void ProgrammerApp::refresh_ports(bool keep_selection)
{
    const QString previous = keep_selection ? selected_port() : QString();
    const std::optional<QList<PortRecord>> records = _ports.list_ports();
    _ports_listable = records.has_value();
    const QList<PortEntry> entries = rank_ports(records.value_or(QList<PortRecord>{}));

    cmb_port->clear();
    for (const PortEntry& entry : entries)
        cmb_port->addItem(entry.display);
    port_var.set(choose_entry(entries, previous));
    _port_changed();
}

QString ProgrammerApp::selected_port() const { return device_from_text(port_var.get()); }

void ProgrammerApp::_port_changed()
{
    if (detected_port && *detected_port != selected_port())
        detected_port.reset();
    _show_device_line();
    _set_dot(detected_port ? DOT_FOUND : DOT_IDLE);
}

QString ProgrammerApp::_break_long_lines(const QString& text)
{
    // A line that never ends would make the panel lay out one ever-growing paragraph again on every
    // append; past LONG_LINE characters the panel starts a new line of its own.
    QString shown;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype line_end = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype stop = line_end < 0 ? text.size() : line_end + 1;
        qsizetype at = from;
        while (_line_length + (stop - at) > LONG_LINE + (line_end < 0 ? 0 : 1)) {
            qsizetype cut = at + std::max<qsizetype>(0, LONG_LINE - _line_length);
            if (cut > at && text.at(cut).isLowSurrogate())
                --cut;  // never between the halves of one character
            shown += QStringView(text).mid(at, cut - at);
            shown += QLatin1Char('\n');
            at = cut;
            _line_length = 0;
        }
        shown += QStringView(text).mid(at, stop - at);
        _line_length = line_end < 0 ? _line_length + (stop - at) : 0;
        from = stop;
    }
    return shown;
}

void ProgrammerApp::log(const QString& text)
{
    if (text.isEmpty())
        return;
    // Appending through a cursor at the end keeps each append's cost independent of the log's length.
    QTextCursor end(details_text->document());
    end.movePosition(QTextCursor::End);
    end.insertText(_break_long_lines(text));
    QScrollBar* bar = details_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ProgrammerApp::clear_log()
{
    details_text->clear();
    _line_length = 0;
}

void ProgrammerApp::toggle_details()
{
    details_visible = !details_visible;
    if (details_visible) {
        // Just before the footer (and the filler and gap above it), taking all the height left.
        const int filler = _outer->indexOf(lbl_footer) - 2;
        _outer->insertWidget(filler, details_frame, 1);
        _outer->setStretch(filler + 1, 0);
        details_frame->show();
        resize(WINDOW_SIZE_WITH_DETAILS);
    } else {
        _outer->removeWidget(details_frame);
        details_frame->hide();
        _outer->setStretch(_outer->indexOf(lbl_footer) - 2, 1);
        resize(WINDOW_SIZE);
    }
    _show_details_button();
}

void ProgrammerApp::_show_details_button()
{
    btn_details->setText((details_visible ? QStringLiteral("\u25BC ") : QStringLiteral("\u25B6 ")) + t(QStringLiteral("details")));
    describe_details_button(*this);
}

}  // namespace halvorn
