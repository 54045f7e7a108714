// SPDX-License-Identifier: MIT
// Keeps the port chooser in step with boards plugged in and out while the window is idle.
#pragma once

#include "ports/plug_tracker.h"
#include "ports/port_rules.h"
#include "ui/background_call.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace halvorn {

class DeviceNotices;
class PortSource;

// What the watcher needs of the chooser it keeps in step (the window's): whether it is shown,
// whether a flash runs, whether it may follow the ports now, what it lists and has chosen, and a
// count that moves whenever its list or its choice changes.
class WatchedChooser {
public:
    virtual bool is_shown() const = 0;
    virtual bool is_running() const = 0;
    virtual bool may_follow_ports() const = 0;
    virtual const QList<PortRecord>& listed_records() const = 0;
    virtual QString selected_port() const = 0;
    virtual quint64 port_epoch() const = 0;

protected:
    ~WatchedChooser() = default;
};

// The device the chooser should show after a new listing `now`, given the devices it listed before
// and the one chosen: a newly appearing Espressif port when the choice is not an Espressif port,
// otherwise the choice (which choose_entry replaces with the first entry when it has gone).
QString followed_device(const QStringList& listed_before, const QList<PortRecord>& now, const QString& chosen);

class PortWatcher : public QObject {
    Q_OBJECT

public:
    // How often the ports are listed while the window is shown and the system gives no notice of
    // devices coming and going; with notices, also while a chosen port is missing or a notice
    // waits for a flash or a box to end.
    static constexpr int INTERVAL_MS = 1500;
    // With notices, how often the ports are listed all the same, should a notice be lost.
    static constexpr int NOTICED_INTERVAL_MS = 30000;
    // A chosen port missing from a listing stays chosen and listed until it has been missing from
    // this many listings in a row over at least this long: a board on its built-in USB port leaves
    // the bus for about a second when it resets (after every flash) and comes back under its name.
    // The same rule as a production line's (PlugTracker), less the timer's own slack.
    static constexpr int GRACE_LISTINGS = PlugTracker::GRACE_LISTINGS;
    static constexpr qint64 GRACE_MS = PlugTracker::GRACE_MS - 100;

    // How long going away waits for a listing under way before leaving it behind: a listing stuck
    // in the system's enumerator (a driver, a hung USB hub) must not keep the program after its window.
    static constexpr int CLOSE_WAIT_MS = 300;

    // `ports` is shared with every listing: one left behind (stuck in the enumerator) at the
    // watcher's end still holds it, so whoever made it may drop it at any time.
    PortWatcher(WatchedChooser& chooser, std::shared_ptr<const PortSource> ports, QObject* parent = nullptr);
    ~PortWatcher() override;  // waits CLOSE_WAIT_MS at most for a listing under way

    // Lists the ports now, off the window's thread, to follow them. False, and nothing listed, while
    // a listing is under way, while the window may not follow the ports (a flash, a box of ours), or
    // when no thread can be had (the next round tries again). A refresh owed is listed first.
    bool poll();
    // Lists the ports off the window's thread, at once or as soon as the listing under way is back,
    // for the window to show as its refresh: the chosen port kept when `keep_selection` and still
    // listed, or counting its grace when missing; otherwise the first entry. Dropped if a flash has
    // started by then.
    void refresh(bool keep_selection = true);
    // Whether a listing is under way or a refresh is owed.
    bool busy() const { return _lister.busy() || _refresh_owed.has_value(); }

    // Starts the lister's thread; tests put in one that fails the way the system can.
    std::function<std::thread(std::function<void()>)> start_thread = [](std::function<void()> body) {
        return std::thread(std::move(body));
    };
    // Milliseconds on a steady clock; tests put in one they move by hand.
    std::function<qint64()> clock;

    // The system's notices of serial devices coming and going: a listing follows each.
    DeviceNotices& notices() { return *_notices; }
    // Whether to go by the notices; at start, whether the system gives them. Tests and the
    // benchmark say so themselves.
    void use_notices(bool use);
    // The timer's interval now.
    int interval() const { return _timer.interval(); }

signals:
    // A listing to show, with `device` chosen; the window shows it as a refresh shows its own.
    void follow(const QList<PortRecord>& records, const QString& device);
    // A refresh's listing to show, with `device` chosen; `listable` false when the system has no
    // enumerator (the listing is then empty).
    void refreshed(const QList<PortRecord>& records, const QString& device, bool listable);
    // A listing has come back and been shown or passed over (also one that failed).
    void listed();

private:
    // The chosen port as last seen, while it is missing from the listings.
    struct Missing {
        PortRecord record;
        QStringList listed_before;  // the devices listed when it went missing
        qint64 since = 0;
        int listings = 0;
    };

    // What one listing brought back: nothing when listing failed (threw), else the source's answer.
    using Listed = std::optional<std::optional<QList<PortRecord>>>;

    bool _start(bool as_refresh);
    void _take(const Listed& answer, quint64 epoch, bool noticed, bool as_refresh);
    void _show(const QList<PortRecord>& records, bool as_refresh);
    bool _tick();
    void _noticed();
    void _arm();

    WatchedChooser& _chooser;
    std::shared_ptr<const PortSource> _ports;
    QTimer _timer;
    BackgroundCall _lister;
    std::optional<bool> _refresh_owed;  // a refresh to list, keeping the selection or not
    bool _keep_selection = true;  // of the refresh under way
    std::optional<Missing> _missing;
    DeviceNotices* _notices;
    bool _use_notices = false;
    bool _noticed_unlisted = false;  // a notice came that no listing has followed yet
};

}  // namespace halvorn
