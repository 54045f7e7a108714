// SPDX-License-Identifier: MIT
#include "ui/port_watcher.h"

#include "ports/port_rules.h"
#include "ports/port_source.h"
#include "ui/device_notices.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>

namespace halvorn {

QString followed_device(const QStringList& listed_before, const QList<PortRecord>& now, const QString& chosen)
{
    const bool chosen_has_vid = std::any_of(now.begin(), now.end(), [&](const PortRecord& record) {
        return record.device == chosen && has_espressif_vid(record);
    });
    if (chosen_has_vid)
        return chosen;
    // Among several new boards, the one the chooser ranks first.
    for (const PortEntry& entry : rank_ports(now)) {
        if (has_espressif_vid(entry.record) && !listed_before.contains(entry.device))
            return entry.device;
    }
    return chosen;
}

PortWatcher::PortWatcher(WatchedChooser& chooser, std::shared_ptr<const PortSource> ports, QObject* parent)
    : QObject(parent), _chooser(chooser), _ports(std::move(ports)), _lister(CLOSE_WAIT_MS)
{
    QElapsedTimer started;
    started.start();
    clock = [started] { return started.elapsed(); };
    _timer.setInterval(INTERVAL_MS);
    connect(&_timer, &QTimer::timeout, this, &PortWatcher::_tick);
    _timer.start();
    _notices = new DeviceNotices(this);
    connect(_notices, &DeviceNotices::changed, this, &PortWatcher::_noticed);
    use_notices(_notices->available());
}

void PortWatcher::use_notices(bool use)
{
    _use_notices = use;
    _arm();
}

void PortWatcher::_arm()
{
    if (!_timer.isActive())
        return;  // stopped for good: nothing can list the ports
    // Without notices the timer is the only way to see a board come or go. With them it lists
    // often only while a listing is owed: a chosen port counting its grace, a notice not followed.
    const int interval = !_use_notices || _missing || _noticed_unlisted ? INTERVAL_MS : NOTICED_INTERVAL_MS;
    if (_timer.interval() != interval)
        _timer.start(interval);
}

void PortWatcher::_noticed()
{
    _noticed_unlisted = true;
    if (!_tick())
        _arm();  // listed by the timer once it can be
}

bool PortWatcher::_tick()
{
    // A hidden window has nobody to follow the board for.
    return _chooser.is_shown() && poll();
}

bool PortWatcher::poll()
{
    if (_lister.busy())
        return false;
    if (_refresh_owed && !_chooser.is_running())
        return _start(true);
    return _chooser.may_follow_ports() && _start(false);
}

void PortWatcher::refresh(bool keep_selection)
{
    // The listing must start after the request: one under way may have missed what the user saw change.
    _refresh_owed = keep_selection;
    if (!_lister.busy())
        _start(true);
}

bool PortWatcher::_start(bool as_refresh)
{
    // A listing can take tens of milliseconds, or never end in a stuck driver; the window keeps
    // painting meanwhile. What the window does meanwhile (a refresh, a pick, a flash) makes a
    // listing to follow stale: the epoch tells.
    const quint64 epoch = _chooser.port_epoch();
    const bool noticed = _noticed_unlisted;
    try {
        _lister.start(
            this, start_thread,
            [ports = _ports]() -> Listed {
                try {
                    return ports->list_ports();
                } catch (...) {
                    return std::nullopt;  // a listing that fails is a round skipped
                }
            },
            [this, epoch, noticed, as_refresh](const Listed& answer) { _take(answer, epoch, noticed, as_refresh); });
    } catch (const std::exception&) {
        // No thread to be had (the system's resources are exhausted): this round is skipped.
        return false;
    }
    _noticed_unlisted = false;
    if (as_refresh) {
        _keep_selection = _refresh_owed.value_or(true);
        _refresh_owed.reset();
    }
    return true;
}

PortWatcher::~PortWatcher() = default;

void PortWatcher::_take(const Listed& answer, quint64 epoch, bool noticed, bool as_refresh)
{
    if (_refresh_owed) {
        // Asked for since this listing started: that one is listed instead, once no flash runs.
        _noticed_unlisted |= noticed;
        if (_chooser.is_running())
            _refresh_owed.reset();
        else
            _start(true);
    } else if (!answer) {
        // The source threw: nothing is shown this round, and a notice it was to follow is still owed.
        _noticed_unlisted |= noticed;
    } else if (as_refresh && _chooser.is_running()) {
        // The chooser stays as the flash found it; the watcher follows once it is over.
        _noticed_unlisted |= noticed;
    } else if (as_refresh) {
        if (*answer)
            _show(**answer, true);
        else
            emit refreshed({}, {}, false);
    } else if (!*answer) {
        // Without an enumerator there is nothing to follow (the window has said so at start).
        _timer.stop();
    } else if (epoch == _chooser.port_epoch() && _chooser.may_follow_ports()) {
        _show(**answer, false);
    } else {
        // Stale (the list or the choice changed here since) or not to be shown now (a flash, a
        // box): the notice it was to follow is still owed.
        _noticed_unlisted |= noticed;
    }
    _arm();
    emit listed();
}

void PortWatcher::_show(const QList<PortRecord>& records, bool as_refresh)
{
    // A refresh keeps the choice, or takes the first entry; a listing followed may also take a
    // newly plugged board. Either way a chosen port missing counts its grace.
    const QString chosen = as_refresh && !_keep_selection ? QString() : _chooser.selected_port();
    const auto choose = [as_refresh](const QStringList& before, const QList<PortRecord>& now, const QString& device) {
        return as_refresh ? device : followed_device(before, now, device);
    };
    const QList<PortRecord>& shown_before = _chooser.listed_records();
    const auto find = [](const QList<PortRecord>& in, const QString& device) {
        return std::find_if(in.begin(), in.end(), [&](const PortRecord& record) { return record.device == device; });
    };
    QStringList listed_before;
    for (const PortRecord& record : shown_before)
        listed_before.append(record.device);

    QList<PortRecord> shown = records;
    QString device;
    if (chosen.isEmpty() || find(records, chosen) != records.end()) {
        _missing.reset();
        device = choose(listed_before, records, chosen);
    } else {
        if (!_missing || _missing->record.device != chosen) {
            const auto seen = find(shown_before, chosen);
            PortRecord record;
            record.device = chosen;
            _missing = Missing{seen != shown_before.end() ? *seen : record, listed_before, clock(), 0};
        }
        ++_missing->listings;
        if (_missing->listings >= GRACE_LISTINGS && clock() - _missing->since >= GRACE_MS) {
            // Gone for good: a board that came back under another name meanwhile is taken instead.
            device = choose(_missing->listed_before, records, chosen);
            _missing.reset();
        } else {
            shown.append(_missing->record);
            device = choose(listed_before, shown, chosen);
        }
    }
    if (as_refresh)
        emit refreshed(shown, device, true);
    else
        emit follow(shown, device);
}

}  // namespace halvorn
