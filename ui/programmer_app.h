// SPDX-License-Identifier: MIT
// The program's one window: choosing a package and a port, flashing, and showing how it goes.
#pragma once

#include "core/flash_checks.h"
#include "core/ui_message.h"
#include "ports/port_rules.h"
#include "texts/catalogue.h"
#include "ui/accessibility.h"
#include "ui/background_call.h"
#include "ui/bound_value.h"
#include "ui/dialogs.h"
#include "ui/job_pump.h"
#include "ui/log_view.h"
#include "ui/looks.h"
#include "ui/package_drop.h"
#include "ui/port_watcher.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace halvorn {

class PortSource;
class QtTranslations;
class WrapLabel;

class ProgrammerApp : public QWidget, public WatchedChooser, public PackageChooser {
    Q_OBJECT

public:
    // `ports` is shared with the window's listings, which may outlive the window; `tool` is where
    // esptool is expected: the program passes esptool_path().
    ProgrammerApp(std::shared_ptr<const PortSource> ports, Dialogs& dialogs, QString tool, QWidget* parent = nullptr);
    ~ProgrammerApp() override;

    // Presentation.
    QString t(const QString& key) const;
    void _apply_language();
    void _set_status(StatusKind kind, const QString& text = {});
    void refresh_ports(bool keep_selection = true);
    QString selected_port() const override;
    void _port_changed();
    // For the port watcher: whether the chooser may follow the ports now, the records it lists,
    // a count that moves whenever the list or the choice changes here, and a listing to show with
    // `device` chosen (the device line kept while the same port stays chosen).
    bool may_follow_ports() const override;
    const QList<PortRecord>& listed_records() const override { return _listed_records; }
    quint64 port_epoch() const override { return _port_epoch; }
    bool is_shown() const override { return isVisible(); }
    void follow_ports(const QList<PortRecord>& records, const QString& device);
    void log(const QString& text);
    void clear_log();
    void toggle_details();

    // Behaviour.
    void select_zip();
    // The package at `path` chosen as the file dialog chooses it: read off the window's thread (the
    // pointer busy meanwhile), then shown or refused with a box. A choice made while another is read
    // wins at once: the earlier read is left behind, its result to nobody; Flash pressed meanwhile
    // starts once the latest has landed.
    void choose_zip(const QString& path) override;
    bool is_checking_package() const { return _package_reader.busy(); }
    bool validate_before_start();
    void start_flash();
    void set_running(bool running);
    void _drain_queue();
    void on_close(QCloseEvent* event);

    // What the window shows and holds, for the parts and tests that look at it. Its widgets are
    // found by their names (objectName), as findChild<QPushButton*>("btn_flash").
    QString device_dot_color() const { return dot_color(_dot); }  // "#rrggbb"
    QString badge_background() const { return _badge_colors.first; }
    QString badge_foreground() const { return _badge_colors.second; }
    QString language() const { return lang.get(); }
    QString package() const { return zip_var.get(); }
    QString version() const { return version_var.get(); }
    QString port_text() const { return port_var.get(); }
    bool is_running() const override { return running; }
    bool details_shown() const { return details_visible; }
    const std::optional<QString>& detected() const { return detected_port; }
    PortWatcher* port_watcher() const { return _watcher; }

    // The flash job's side: where its messages arrive (tests put their own), whether its thread is
    // still to be joined, waiting for it, and how its thread is started (tests put in one that
    // fails the way the system can).
    UiQueue& job_queue() { return ui_queue; }
    bool job_thread_joinable() const { return _pump.job.joinable(); }
    void wait_for_job();
    void set_thread_starter(JobHandle::ThreadStarter starter);

private:
    // Bound values.
    BoundValue<QString> lang{LANG_RU};
    BoundValue<QString> zip_var{QString()};
    BoundValue<QString> port_var{QString()};
    BoundValue<QString> device_var{QString()};
    BoundValue<QString> version_var;
    BoundValue<QString> status_var{QString()};
    BoundValue<double> progress_var{0.0};
    BoundValue<QString> badge_var{QString()};

    // Before the fields below that refer into it.
    JobPump _pump;

    // Plain fields.
    bool running = false;
    UiQueue& ui_queue = _pump.queue;
    bool details_visible = false;
    std::optional<QString> detected_port;
    JobHandle::ThreadStarter start_thread;  // none: a std::thread
    PortWatcher* _watcher = nullptr;  // follows boards plugged in and out

    // Widgets.
    QLabel* lbl_subtitle = nullptr;
    QRadioButton* rb_ru = nullptr;
    QRadioButton* rb_en = nullptr;
    QLabel* lbl_fw_card = nullptr;
    QLabel* lbl_firmware = nullptr;
    QLineEdit* ent_zip = nullptr;
    QPushButton* btn_browse = nullptr;
    QLabel* lbl_version = nullptr;
    QLabel* lbl_version_value = nullptr;
    QLabel* lbl_port_card = nullptr;
    QLabel* lbl_port = nullptr;
    QComboBox* cmb_port = nullptr;
    QPushButton* btn_refresh = nullptr;
    QLabel* lbl_device = nullptr;
    QLabel* device_dot = nullptr;
    QLabel* lbl_device_value = nullptr;
    QPushButton* btn_flash = nullptr;
    QLabel* badge = nullptr;
    WrapLabel* lbl_status = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* btn_details = nullptr;
    QFrame* details_frame = nullptr;
    LogView* details_text = nullptr;
    QLabel* lbl_footer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _setup_styles();
    void _build_ui();
    void _bind_values();
    void _set_dot(DotState state);
    void _show_device_line();
    void _show_details_button();
    void _handle(const UiMessage& message);
    void _show_outcome(const UiMessage& final_message);
    void _read_package(const QString& path);
    void _take_reading(const QString& path, const PackageReading& reading);
    void _show_port_lister_missing();
    void _show_ports(const QList<PortRecord>& records, const QString& device);
    void show_refreshed(const QList<PortRecord>& records, const QString& device, bool listable);
    AccessibleParts _accessible_parts();
    AccessibleState _accessible_state() const;

    CountedDialogs _dialogs;
    QString _tool;
    QString _ui_font;
    DotState _dot = DotState::not_checked;
    std::pair<QString, QString> _badge_colors;
    // The warning that ports can't be listed comes this long after the window's start.
    static constexpr qint64 PORT_LISTER_WARNING_MS = 150;
    QElapsedTimer _started;
    bool _ports_listable = true;  // until a listing says the system has no enumerator
    bool _refusing_close = false;  // the box refusing to close is open
    // A package is read off the window's thread: from a USB stick or a share, or with many members,
    // that can take longer than a frame. Going away waits this long for a read under way.
    static constexpr int PACKAGE_READ_CLOSE_WAIT_MS = 300;
    BackgroundCall _package_reader{PACKAGE_READ_CLOSE_WAIT_MS};
    bool _flash_after_check = false;  // Flash pressed while the chosen package was read
    QList<PortRecord> _listed_records;  // behind the chooser's entries
    quint64 _port_epoch = 0;
    QWidget* _details_filler = nullptr;  // takes the details panel's height while the panel is hidden
    std::unique_ptr<QtTranslations> _qt_translations;
};

}  // namespace halvorn
