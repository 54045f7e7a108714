#include "ui/port_watcher.h"

#include "ports/port_rules.h"
#include "ports/port_source.h"
#include "ui/device_notices.h"
#include "ui/programmer_app.h"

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

PortWatcher::PortWatcher(ProgrammerApp& window, const PortSource& ports)
    : QObject(&window), _window(window), _ports(ports)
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

PortWatcher::~PortWatcher()
{
    if (_lister.joinable())
        _lister.join();
}

bool PortWatcher::_tick()
{
    // A hidden window has nobody to follow the board for.
    return _window.isVisible() && poll();
}

bool PortWatcher::poll()
{
    if (_lister.joinable() || !_window.may_follow_ports())
        return false;
    // A listing can take tens of milliseconds; the window keeps painting meanwhile. What the window
    // does meanwhile (a refresh, a pick, a flash) makes the listing stale: the epoch tells.
    const quint64 epoch = _window.port_epoch();
    const bool noticed = _noticed_unlisted;
    try {
        _lister = start_thread([this, epoch, noticed] {
            std::optional<QList<PortRecord>> records = _ports.list_ports();
            QMetaObject::invokeMethod(
                this, [this, records = std::move(records), epoch, noticed] { _take(records, epoch, noticed); },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No thread to be had (the system's resources are exhausted): this round is skipped.
        return false;
    }
    _noticed_unlisted = false;
    return true;
}

void PortWatcher::_take(const std::optional<QList<PortRecord>>& records, quint64 epoch, bool noticed)
{
    if (_lister.joinable())
        _lister.join();  // its last act was to send this
    if (!records) {
        // Without an enumerator there is nothing to follow (the window has said so at start).
        _timer.stop();
    } else if (epoch == _window.port_epoch() && _window.may_follow_ports()) {
        _follow(*records);
    } else {
        // Stale (the list or the choice changed here since) or not to be shown now (a flash, a
        // box): the notice it was to follow is still owed.
        _noticed_unlisted |= noticed;
    }
    _arm();
    emit listed();
}

void PortWatcher::_follow(const QList<PortRecord>& records)
{
    const QString chosen = _window.selected_port();
    const QList<PortRecord>& shown_before = _window.listed_records();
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
        device = followed_device(listed_before, records, chosen);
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
            device = followed_device(_missing->listed_before, records, chosen);
            _missing.reset();
        } else {
            shown.append(_missing->record);
            device = followed_device(listed_before, shown, chosen);
        }
    }
    emit follow(shown, device);
}

}  // namespace halvorn
