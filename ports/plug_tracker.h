// SPDX-License-Identifier: MIT
// Tells a board newly plugged in from one that left the bus for a moment: a board resets itself
// after a flash, leaves the port list for about a second and comes back, under the same name or,
// where the system numbers ports as they come (Windows' COM numbers), in the same seat.
#pragma once

#include "ports/port_rules.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace halvorn {

class PlugTracker {
public:
    // A port counts as unplugged once it has been missing for `grace_ms` and from at least
    // `grace_listings` listings in a row; back before that, it is the same plug.
    static constexpr qint64 GRACE_MS = 3000;
    static constexpr int GRACE_LISTINGS = 3;

    explicit PlugTracker(qint64 grace_ms = GRACE_MS, int grace_listings = GRACE_LISTINGS);

    // One listing of the ports, taken at `now_ms` (a steady clock): returns the devices in it that
    // are new plugs, in the listing's order. The first listing's ports are all new. A port is known
    // by its seat where it has one, else by its device name.
    QStringList update(const QList<PortRecord>& ports, qint64 now_ms);

private:
    struct Absence {
        qint64 since = -1;  // when it was first missing; -1 while listed
        int listings = 0;  // listings in a row it was missing from
    };

    qint64 _grace_ms;
    int _grace_listings;
    QHash<QString, Absence> _known;  // by plug_key()
};

}  // namespace halvorn
