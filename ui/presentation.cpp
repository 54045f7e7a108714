// SPDX-License-Identifier: MIT
// What the window shows: texts in the current language, the status row, the device line and its
// dot, the port chooser, and the details panel with its log.
#include "ui/programmer_app.h"

#include "texts/catalogue.h"
#include "ui/accessibility.h"
#include "ui/looks.h"
#include "ui/port_watcher.h"
#include "ui/qt_translations.h"
#include "ui/wrap_label.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace halvorn {
namespace {

struct StatusTexts {
    const char* badge_key;
    const char* line_key;
};

const StatusTexts& texts_of(StatusKind kind)
{
    // In StatusKind order.
    static const StatusTexts texts[] = {
        {"ready_badge", "status_ready"},
        {"working_badge", "status_flashing"},
        {"success_badge", "status_success"},
        {"error_badge", "status_error"},
    };
    static_assert(std::size(texts) == static_cast<size_t>(StatusKind::error) + 1, "texts for each status");
    return texts[static_cast<int>(kind)];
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
    details_text->set_language(lang.get());
    _qt_translations->use(lang.get());
    _show_details_button();

    _show_device_line();
    if (!running)
        _set_status(StatusKind::ready);
    refresh_ports(true);
    describe_window(_accessible_parts(), _accessible_state());
}

void ProgrammerApp::_show_device_line()
{
    device_var.set(detected_port ? fill(t(QStringLiteral("detected")), QStringLiteral("port"), *detected_port)
                                 : t(QStringLiteral("waiting_device")));
}

void ProgrammerApp::_set_status(StatusKind kind, const QString& text)
{
    const StatusTexts& texts = texts_of(kind);
    badge_var.set(t(QLatin1String(texts.badge_key)));
    _badge_colors = badge_colors(kind);
    set_state(badge, badge_state(kind));
    const bool own_text = kind == StatusKind::working && !text.isEmpty();
    status_var.set(own_text ? text : t(QLatin1String(texts.line_key)));
    describe_status(_accessible_parts(), _accessible_state());
}

void ProgrammerApp::_set_dot(DotState state)
{
    _dot = state;
    set_state(device_dot, dot_state_name(state));
    describe_dot(_accessible_parts(), _accessible_state());
}

void ProgrammerApp::refresh_ports(bool keep_selection)
{
    // Listed by the watcher off the window's thread; show_refreshed shows what it finds.
    _watcher->refresh(keep_selection);
}

void ProgrammerApp::show_refreshed(const QList<PortRecord>& records, const QString& device, bool listable)
{
    _show_ports(records, device);
    _port_changed();
    if (!listable && _ports_listable) {
        // The warning comes a moment after the window, or at once when the first listing came later.
        _ports_listable = false;
        QTimer::singleShot(std::max<qint64>(0, PORT_LISTER_WARNING_MS - _started.elapsed()), this,
                           &ProgrammerApp::_show_port_lister_missing);
    }
}

void ProgrammerApp::follow_ports(const QList<PortRecord>& records, const QString& device)
{
    QStringList listed;
    for (const PortEntry& entry : rank_ports(records))
        listed.append(entry.display);
    QStringList shown;
    for (int index = 0; index < cmb_port->count(); ++index)
        shown.append(cmb_port->itemText(index));
    const QString previous = selected_port();
    if (listed == shown && device == previous) {
        _listed_records = records;
        return;
    }
    cmb_port->setUpdatesEnabled(false);
    _show_ports(records, device);
    cmb_port->setUpdatesEnabled(true);
    // The device line and its dot (a detection, a red failure) stay while the same port stays chosen.
    if (selected_port() != previous)
        _port_changed();
}

void ProgrammerApp::_show_ports(const QList<PortRecord>& records, const QString& device)
{
    // A listing under way when the list changes here would undo what it shows.
    ++_port_epoch;
    _listed_records = records;
    const QList<PortEntry> entries = rank_ports(records);
    cmb_port->clear();
    for (const PortEntry& entry : entries)
        cmb_port->addItem(entry.display);
    port_var.set(choose_entry(entries, device));
}

bool ProgrammerApp::may_follow_ports() const
{
    // A list changing under the user's pointer, a running flash or an open box of ours is not followed.
    return !running && !_dialogs.any_open() && !cmb_port->view()->isVisible();
}

QString ProgrammerApp::selected_port() const { return device_from_text(port_var.get()); }

void ProgrammerApp::_port_changed()
{
    if (detected_port && *detected_port != selected_port())
        detected_port.reset();
    _show_device_line();
    _set_dot(detected_port ? DotState::found : DotState::not_checked);
}

void ProgrammerApp::log(const QString& text) { details_text->log(text); }

void ProgrammerApp::clear_log() { details_text->clear_log(); }

void ProgrammerApp::toggle_details()
{
    details_visible = !details_visible;
    details_frame->setVisible(details_visible);
    _details_filler->setVisible(!details_visible);
    resize(details_visible ? WINDOW_SIZE_WITH_DETAILS : WINDOW_SIZE);
    _show_details_button();
}

void ProgrammerApp::_show_details_button()
{
    btn_details->setText((details_visible ? QStringLiteral("\u25BC ") : QStringLiteral("\u25B6 ")) +
                         t(QStringLiteral("details")));
    describe_details_button(_accessible_parts(), _accessible_state());
}

AccessibleParts ProgrammerApp::_accessible_parts()
{
    return {this,     rb_ru,       rb_en,       lbl_firmware, ent_zip, btn_browse, lbl_port,
            cmb_port, btn_refresh, device_dot,  btn_flash,    badge,   lbl_status, lbl_version_value,
            progress, btn_details, details_text};
}

AccessibleState ProgrammerApp::_accessible_state() const
{
    return {lang.get(), version_var.get(), badge_var.get(), status_var.get(), _dot, details_visible};
}

}  // namespace halvorn
