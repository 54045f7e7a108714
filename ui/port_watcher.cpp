#include "ui/port_watcher.h"

#include "ports/port_rules.h"
#include "ports/port_source.h"
#include "ui/programmer_app.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <algorithm>

namespace halvorn {

QString followed_device(const QStringList& listed_before, const QList<PortRecord>& now, const QString& chosen)
{
    const auto is_espressif = [](const PortRecord& record) { return record.vid == ESPRESSIF_VID; };
    const bool chosen_is_espressif = std::any_of(now.begin(), now.end(), [&](const PortRecord& record) {
        return record.device == chosen && is_espressif(record);
    });
    if (chosen_is_espressif)
        return chosen;
    // Among several new boards, the one the chooser ranks first.
    for (const PortEntry& entry : rank_ports(now)) {
        const auto record =
            std::find_if(now.begin(), now.end(), [&](const PortRecord& r) { return r.device == entry.device; });
        if (is_espressif(*record) && !listed_before.contains(entry.device))
            return entry.device;
    }
    return chosen;
}

PortWatcher::PortWatcher(ProgrammerApp& window, const PortSource& ports)
    : QObject(&window), _window(window), _ports(ports)
{
    _timer.setInterval(INTERVAL_MS);
    connect(&_timer, &QTimer::timeout, this, &PortWatcher::_tick);
    _timer.start();
    _collector.setInterval(10);
    connect(&_collector, &QTimer::timeout, this, &PortWatcher::_collect);
}

PortWatcher::~PortWatcher()
{
    if (_lister.joinable())
        _lister.join();
}

void PortWatcher::_tick()
{
    // A hidden window has nobody to follow the board for.
    if (_window.isVisible())
        poll();
}

void PortWatcher::poll()
{
    if (_lister.joinable())
        return;  // a listing is under way
    // A listing can take tens of milliseconds; the window keeps painting meanwhile. The records come
    // back through a plain mutex, which the thread checkers see, rather than through Qt's event queue.
    _lister = std::thread([this] {
        std::optional<QList<PortRecord>> records = _ports.list_ports();
        const std::lock_guard<std::mutex> lock(_mutex);
        _records = std::move(records);
        _listed = true;
    });
    _collector.start();
}

void PortWatcher::_collect()
{
    std::optional<QList<PortRecord>> records;
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        if (!_listed)
            return;
        _listed = false;
        records = std::move(_records);
        _records.reset();
    }
    _collector.stop();
    _lister.join();
    _take(records);
    emit listed();
}

void PortWatcher::_take(const std::optional<QList<PortRecord>>& records)
{
    // Without an enumerator there is nothing to follow (the window has said so at start).
    if (!records) {
        _timer.stop();
        return;
    }
    QComboBox* chooser = _window.cmb_port;
    // A list changing under the user's pointer, or under a running flash, is not followed.
    if (_window.running || chooser->view()->isVisible())
        return;
    const QList<PortEntry> entries = rank_ports(*records);
    QStringList shown;
    QStringList listed_before;
    for (int index = 0; index < chooser->count(); ++index) {
        shown.append(chooser->itemText(index));
        listed_before.append(device_from_text(chooser->itemText(index)));
    }
    QStringList listed;
    for (const PortEntry& entry : entries)
        listed.append(entry.display);
    if (listed == shown)
        return;

    const QString previous = _window.selected_port();
    const QString device = followed_device(listed_before, *records, previous);
    chooser->setUpdatesEnabled(false);
    chooser->clear();
    chooser->addItems(listed);
    _window.port_var.set(choose_entry(entries, device));
    chooser->setUpdatesEnabled(true);
    // The device line and its dot (a detection, a red failure) stay while the same port stays chosen.
    if (_window.selected_port() != previous)
        _window._port_changed();
}

}  // namespace halvorn
