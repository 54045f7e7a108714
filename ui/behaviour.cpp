// SPDX-License-Identifier: MIT
// What the window does: choosing a package, checking before a flash, starting the job, turning its
// messages into what the user sees, and refusing to close while a flash runs.
#include "ui/programmer_app.h"

#include "core/constants.h"
#include "core/flash_checks.h"
#include "core/flash_job.h"
#include "texts/catalogue.h"
#include "ui/dialogs.h"
#include "ui/looks.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

namespace halvorn {
namespace {

// A refusal or an outcome, in the box of its severity.
template <typename Shown> void show_box(Dialogs& dialogs, QWidget* parent, const Shown& shown)
{
    switch (shown.severity) {
    case Severity::warning:
        dialogs.warning(parent, shown.title, shown.message);
        break;
    case Severity::error:
        dialogs.error(parent, shown.title, shown.message);
        break;
    case Severity::information:
        dialogs.information(parent, shown.title, shown.message);
        break;
    }
}

}  // namespace

void ProgrammerApp::select_zip()
{
    const QString filters =
        QStringLiteral("%1 (*.zip);;%2 (*.*)").arg(t(QStringLiteral("zip_filter")), t(QStringLiteral("all_files")));
    const QString chosen = _dialogs.open_file(this, t(QStringLiteral("select_zip")), filters);
    if (!chosen.isEmpty())
        choose_zip(chosen);
}

void ProgrammerApp::choose_zip(const QString& chosen)
{
    // The latest choice wins at once: a read still under way (a share that hangs) is left behind,
    // its reading to nobody.
    _package_reader.leave();
    _read_package(QDir::toNativeSeparators(chosen));
}

void ProgrammerApp::_read_package(const QString& path)
{
    setCursor(Qt::BusyCursor);
    try {
        _package_reader.start(
            this, [](std::function<void()> body) { return std::thread(std::move(body)); },
            [path] { return read_package(path); },
            [this, path](const PackageReading& reading) { _take_reading(path, reading); });
    } catch (const std::exception&) {
        // No thread to be had: the package is read here, the window waiting for it.
        _take_reading(path, read_package(path));
    }
}

void ProgrammerApp::_take_reading(const QString& path, const PackageReading& reading)
{
    unsetCursor();
    const PackageVerdict verdict = package_verdict(lang.get(), reading, path);
    if (verdict.refusal) {
        // A Flash pressed for this choice does not fall back on the package chosen before.
        _flash_after_check = false;
        show_box(_dialogs, this, *verdict.refusal);
        return;
    }
    zip_var.set(path);
    version_var.set(shown_or_mark(verdict.version));
    _set_status(StatusKind::ready);
    if (std::exchange(_flash_after_check, false))
        start_flash();
}

bool ProgrammerApp::validate_before_start()
{
    const std::optional<Refusal> refusal = check_before_start(lang.get(), zip_var.get(), selected_port(), _tool);
    if (refusal)
        show_box(_dialogs, this, *refusal);
    return !refusal;
}

void ProgrammerApp::start_flash()
{
    if (running)
        return;
    if (is_checking_package()) {
        // The package the user has just chosen is the one to flash, once it has been read.
        _flash_after_check = true;
        return;
    }
    if (!validate_before_start())
        return;

    clear_log();
    progress_var.set(0);
    detected_port.reset();
    _set_dot(DotState::checking);
    device_var.set(t(QStringLiteral("status_checking")));
    _set_status(StatusKind::working, t(QStringLiteral("status_checking")));
    set_running(true);
    ++_port_epoch;  // a listing under way is stale now

    // The previous job has put its final message; at most its clean-up is left, which the start waits for.
    try {
        _pump.job.start(FlashRequest{selected_port(), zip_var.get(), lang.get(), _tool}, start_thread);
    } catch (const std::exception& failure) {
        // No job runs, so no final message will come: the window ends the attempt itself.
        _handle(UiMessage{
            UiMessageKind::error,
            QStringLiteral("Could not start the flash job: %1").arg(QString::fromLocal8Bit(failure.what())), 0});
    }
}

void ProgrammerApp::set_running(bool is_running)
{
    running = is_running;
    _pump.set_job_on(is_running);
    for (QWidget* control : std::initializer_list<QWidget*>{btn_flash, btn_browse, btn_refresh, rb_ru, rb_en, cmb_port})
        control->setEnabled(!is_running);
    // Disabled, the flash button gave its focus away; the next try is one key away again.
    if (!is_running)
        btn_flash->setFocus(Qt::OtherFocusReason);
}

void ProgrammerApp::_drain_queue() { _pump.drain(); }

void ProgrammerApp::wait_for_job() { _pump.job.join(); }

void ProgrammerApp::set_thread_starter(JobHandle::ThreadStarter starter) { start_thread = std::move(starter); }

void ProgrammerApp::_handle(const UiMessage& message)
{
    switch (message.kind) {
    case UiMessageKind::log:
        log(message.text);
        break;
    case UiMessageKind::progress:
        progress_var.set(message.number);
        break;
    case UiMessageKind::status:
        _set_status(StatusKind::working, message.text);
        break;
    case UiMessageKind::detected: {
        detected_port = message.text;
        const QString line = fill(t(QStringLiteral("detected")), QStringLiteral("port"), message.text);
        device_var.set(line);
        _set_dot(DotState::found);
        log(QLatin1Char('\n') + line + QLatin1Char('\n'));
        break;
    }
    case UiMessageKind::device_error:
        progress_var.set(0);
        detected_port.reset();
        device_var.set(t(QStringLiteral("waiting_device")));
        _set_dot(DotState::failed);
        _set_status(StatusKind::error);
        set_running(false);
        _show_outcome(message);
        break;
    case UiMessageKind::success:
        progress_var.set(100);
        _set_dot(DotState::found);
        _set_status(StatusKind::success);
        set_running(false);
        _show_outcome(message);
        break;
    case UiMessageKind::error:
    case UiMessageKind::stopped:
        // The connection attempt is over: a detected port stays named, otherwise the device is awaited.
        _show_device_line();
        _set_dot(DotState::failed);
        _set_status(StatusKind::error);
        set_running(false);
        _show_outcome(message);
        break;
    }
}

void ProgrammerApp::on_close(QCloseEvent* event)
{
    if (running) {
        event->ignore();
        // One refusal at a time: a second request while it is open (the taskbar, the system) is the same one.
        if (_refusing_close)
            return;
        _refusing_close = true;
        _dialogs.warning(this, t(QStringLiteral("close_running_title")), t(QStringLiteral("close_running")));
        _refusing_close = false;
        return;
    }
    event->accept();
}

void ProgrammerApp::_show_outcome(const UiMessage& final_message)
{
    // The flash is over, so a refusal to close still open no longer holds: it goes before the outcome comes.
    if (std::exchange(_refusing_close, false))
        _dialogs.close_latest_box();
    show_box(_dialogs, this, outcome_of(lang.get(), final_message));
}

// Every way of closing the window (its title bar, the keyboard, the system) arrives here.
void ProgrammerApp::closeEvent(QCloseEvent* event) { on_close(event); }

void ProgrammerApp::_show_port_lister_missing()
{
    _dialogs.warning(this, QLatin1String(APP_TITLE), t(QStringLiteral("port_lister_missing")));
}

}  // namespace halvorn
