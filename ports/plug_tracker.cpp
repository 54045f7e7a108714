#include "ports/plug_tracker.h"

namespace halvorn {

PlugTracker::PlugTracker(qint64 grace_ms, int grace_listings) : _grace_ms(grace_ms), _grace_listings(grace_listings) { }

QStringList PlugTracker::update(const QStringList& devices, qint64 now_ms)
{
    for (auto it = _known.begin(); it != _known.end();) {
        Absence& absence = it.value();
        if (devices.contains(it.key())) {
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
    for (const QString& device : devices) {
        if (!_known.contains(device)) {
            _known.insert(device, Absence{});
            plugged.append(device);
        }
    }
    return plugged;
}

}  // namespace halvorn
