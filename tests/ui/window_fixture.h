// SPDX-License-Identifier: MIT
// What the window tests give the window instead of the real world: a port list they set, and
// dialogs that record what they were asked and answer as told.
#pragma once

#include "ports/port_source.h"
#include "ui/dialogs.h"
#include "ui/port_watcher.h"
#include "ui/programmer_app.h"
#include "ui/wrap_label.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace halvorn::test {

// The window's port watcher lists on a thread of its own, so the list is guarded. A listing can be
// held back, as a slow enumerator holds it, to land after what the window does meanwhile.
class ListedPorts : public PortSource {
public:
    void set(std::optional<QList<PortRecord>> listed)
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        _ports = std::move(listed);
    }
    std::optional<QList<PortRecord>> list_ports() const override
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _listed_on = QThread::currentThread();
        ++_listings;
        const auto returned = qScopeGuard([this] { ++_returned; });
        std::optional<QList<PortRecord>> listed = _ports;  // what the system says as the listing starts
        if (std::exchange(_hold_next, false)) {
            _holding = true;
            _released.wait(lock, [this] { return !_holding; });
        }
        if (_takes_ms > 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(_takes_ms));
            lock.lock();
        }
        if (std::exchange(_throw_next, false))
            throw std::runtime_error("the enumerator failed");
        return listed;
    }
    // Every listing takes this long, as a slow enumerator's does.
    void take_ms(int ms)
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        _takes_ms = ms;
    }
    // The next listing throws, as a failing enumerator may.
    void throw_next()
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        _throw_next = true;
    }
    // How many listings have returned (or thrown): once it equals listings(), none uses this source.
    int returned() const
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _returned;
    }
    // The thread of the latest listing.
    QThread* listed_on() const
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _listed_on;
    }
    // How often the ports were listed.
    int listings() const
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _listings;
    }
    // The next listing waits, once it has read the ports, until release().
    void hold_next()
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        _hold_next = true;
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        _hold_next = false;  // a listing not yet started is not held either
        _holding = false;
        _released.notify_all();
    }

private:
    // The standard library's, whose waits the thread checkers see.
    mutable std::mutex _mutex;
    mutable std::condition_variable _released;
    std::optional<QList<PortRecord>> _ports = QList<PortRecord>{};
    mutable QThread* _listed_on = nullptr;
    mutable int _listings = 0;
    mutable int _returned = 0;
    int _takes_ms = 0;
    mutable bool _throw_next = false;
    mutable bool _hold_next = false;
    mutable bool _holding = false;
};

struct DialogCall {
    QString kind;  // "open", "warning", "error", "information"
    QString title;
    QString text;  // for "open": the filters
};

class RecordedDialogs : public Dialogs {
public:
    QList<DialogCall> calls;
    QStringList files_to_choose;  // answers of the file dialog, in order; cancel when none is left
    std::function<void()> while_open;  // runs while each box is open, as the user would meanwhile

    QString open_file(QWidget*, const QString& title, const QString& filters) override
    {
        calls.append({QStringLiteral("open"), title, filters});
        return files_to_choose.isEmpty() ? QString() : files_to_choose.takeFirst();
    }
    void warning(QWidget*, const QString& title, const QString& text) override { box("warning", title, text); }
    void error(QWidget*, const QString& title, const QString& text) override { box("error", title, text); }
    void information(QWidget*, const QString& title, const QString& text) override { box("information", title, text); }

    void box(const QString& kind, const QString& title, const QString& text)
    {
        calls.append({kind, title, text});
        _closed.push_back(false);
        most_shown = std::max(most_shown, ++shown);
        if (while_open)
            while_open();
        if (!_closed.back())
            --shown;
        _closed.pop_back();
    }

    // A box closed from outside stops being shown, though its call returns only when the caller is back.
    void close_latest_box() override
    {
        for (auto closed = _closed.rbegin(); closed != _closed.rend(); ++closed) {
            if (!*closed) {
                *closed = true;
                --shown;
                return;
            }
        }
    }

    int shown = 0;  // boxes on screen now
    int most_shown = 0;  // on screen at once

private:
    std::vector<bool> _closed;  // for each box whose call has not returned, whether it was closed

public:
    // The boxes shown (not the file dialog), as "kind|title|text".
    QStringList boxes() const
    {
        QStringList result;
        for (const DialogCall& call : calls)
            if (call.kind != QLatin1String("open"))
                result.append(call.kind + '|' + call.title + '|' + call.text);
        return result;
    }
};

// The window's widgets, found by their names as any tool finds them.
struct WindowParts {
    explicit WindowParts(const QWidget& window)
        : lbl_subtitle(find<QLabel>(window, "lbl_subtitle")), rb_ru(find<QRadioButton>(window, "rb_ru")),
          rb_en(find<QRadioButton>(window, "rb_en")), lbl_fw_card(find<QLabel>(window, "lbl_fw_card")),
          lbl_firmware(find<QLabel>(window, "lbl_firmware")), ent_zip(find<QLineEdit>(window, "ent_zip")),
          btn_browse(find<QPushButton>(window, "btn_browse")), lbl_version(find<QLabel>(window, "lbl_version")),
          lbl_version_value(find<QLabel>(window, "lbl_version_value")),
          lbl_port_card(find<QLabel>(window, "lbl_port_card")), lbl_port(find<QLabel>(window, "lbl_port")),
          cmb_port(find<QComboBox>(window, "cmb_port")), btn_refresh(find<QPushButton>(window, "btn_refresh")),
          lbl_device(find<QLabel>(window, "lbl_device")), device_dot(find<QLabel>(window, "device_dot")),
          lbl_device_value(find<QLabel>(window, "lbl_device_value")), btn_flash(find<QPushButton>(window, "btn_flash")),
          badge(find<QLabel>(window, "badge")), lbl_status(static_cast<WrapLabel*>(find<QLabel>(window, "lbl_status"))),
          progress(find<QProgressBar>(window, "progress")), btn_details(find<QPushButton>(window, "btn_details")),
          details_frame(find<QFrame>(window, "details_frame")),
          details_text(find<QPlainTextEdit>(window, "details_text")), lbl_footer(find<QLabel>(window, "lbl_footer"))
    {
    }

    template <typename T> static T* find(const QWidget& window, const char* name)
    {
        T* found = window.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("the window has no %s", name);
        return found;
    }

    QLabel* lbl_subtitle;
    QRadioButton* rb_ru;
    QRadioButton* rb_en;
    QLabel* lbl_fw_card;
    QLabel* lbl_firmware;
    QLineEdit* ent_zip;
    QPushButton* btn_browse;
    QLabel* lbl_version;
    QLabel* lbl_version_value;
    QLabel* lbl_port_card;
    QLabel* lbl_port;
    QComboBox* cmb_port;
    QPushButton* btn_refresh;
    QLabel* lbl_device;
    QLabel* device_dot;
    QLabel* lbl_device_value;
    QPushButton* btn_flash;
    QLabel* badge;
    WrapLabel* lbl_status;
    QProgressBar* progress;
    QPushButton* btn_details;
    QFrame* details_frame;
    QPlainTextEdit* details_text;
    QLabel* lbl_footer;
};

inline WindowParts ui(const QWidget& window) { return WindowParts(window); }

inline PortRecord port(const QString& device, const QString& description = {}, std::optional<int> vid = std::nullopt)
{
    PortRecord record;
    record.device = device;
    record.description = description;
    record.vid = vid;
    return record;
}

// Waits until what the window reads off its thread is back and shown: the ports it lists (at its
// start, for a refresh, a language switch) and the package chosen. False when they did not come back
// within five seconds.
[[nodiscard]] inline bool settle(ProgrammerApp& app)
{
    return QTest::qWaitFor([&app] { return !app.port_watcher()->busy() && !app.is_checking_package(); }, 5000);
}

// A window over the test's ports and dialogs, with the tool at `tool`, its first listing shown.
struct WindowFixture {
    explicit WindowFixture(QList<PortRecord> listed = {},
                           const QString& tool = QStringLiteral("/nonexistent/esptool.exe"))
    {
        ports.set(std::move(listed));
        make(tool);
    }
    void make(const QString& tool)
    {
        app.reset();
        app = std::make_unique<ProgrammerApp>(shared_ports, dialogs, tool);
        if (!settle(*app))
            qFatal("the window's first listing did not come back");
    }

    // Shared with the window and its listings, as a program shares its source.
    std::shared_ptr<ListedPorts> shared_ports = std::make_shared<ListedPorts>();
    ListedPorts& ports = *shared_ports;
    RecordedDialogs dialogs;
    std::unique_ptr<ProgrammerApp> app;

    // The window's log panel: what the tool printed on the way to a box.
    QString log() const { return ui(*app).details_text->toPlainText(); }
};

// The log, printed when the boxes a flash ended with are not those expected: it says why the box
// came (a tool that crashed says what ended it there), which the box alone does not.
inline void print_log_unless(const WindowFixture& fixture, bool expected)
{
    if (!expected)
        qWarning("the window's log:\n%s", qPrintable(fixture.log()));
}

// QCOMPARE of the boxes shown with `expected`, the window's log printed first when they differ.
#define COMPARE_BOXES(fixture, expected)                                                                               \
    do {                                                                                                               \
        const QStringList expected_boxes = (expected);                                                                 \
        halvorn::test::print_log_unless((fixture), (fixture).dialogs.boxes() == expected_boxes);                       \
        QCOMPARE((fixture).dialogs.boxes(), expected_boxes);                                                           \
    } while (false)

}  // namespace halvorn::test
