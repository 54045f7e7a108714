// SPDX-License-Identifier: MIT
#include "ports/plug_tracker.h"

namespace halvorn {
namespace {

// A seat and a device name never stand for each other.
QString plug_key(const PortRecord& port)
{
    // The prefixes keep a seat from ever equalling a device name; an empty seat falls back to the
    // device name.
    return port.seat && !port.seat->isEmpty() ? QStringLiteral("seat:") + *port.seat
                                              : QStringLiteral("device:") + port.device;
}

}  // namespace

PlugTracker::PlugTracker(qint64 grace_ms, int grace_listings) : _grace_ms(grace_ms), _grace_listings(grace_listings) { }

QStringList PlugTracker::update(const QList<PortRecord>& ports, qint64 now_ms)
{
    QStringList keys;
    for (const PortRecord& port : ports)
        keys.append(plug_key(port));
    // First pass: a listed key clears its absence. A missing key starts its clock at its first
    // miss and is dropped only once both graces are reached. With the defaults, missing at 0, 1000
    // and 3000 ms, it is erased at 3000: three listings and 3000 ms.
    for (auto it = _known.begin(); it != _known.end();) {
        Absence& absence = it.value();
        if (keys.contains(it.key())) {
            absence = Absence{};
            ++it;
            continue;
        }
        if (absence.since < 0)
            absence.since = now_ms;
        ++absence.listings;
        if (absence.listings >= _grace_listings && now_ms - absence.since >= _grace_ms)
            it = _known.erase(it);
        else
            ++it;
    }
    QStringList plugged;
    // This runs after pruning, so a key erased above counts as a new plug. Inserting here also
    // reports a key repeated within one listing only once.
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (!_known.contains(keys[i])) {
            _known.insert(keys[i], Absence{});
            plugged.append(ports[i].device);
        }
    }
    return plugged;
}

}  // namespace halvorn
