// SPDX-License-Identifier: MIT
// The production line of --wait: the ports listed every LISTING_MS, each new plug of an
// Espressif board told from a board's own reset, and a plug on a port still being flashed held
// until that flash ends.
#pragma once

#include "console/pending_plugs.h"
#include "ports/plug_tracker.h"
#include "ports/port_rules.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace halvorn {

class ProductionLine {
public:
    static constexpr qint64 LISTING_MS = 500;

    // What one look at the ports found.
    struct Plugs {
        QStringList waiting;  // new plugs on a port whose flash has not ended yet
        QStringList ready;  // plugs to flash now, in the order they came
    };

    // Whether it is time to list the ports again at `now_ms`; if so, the next listing is due LISTING_MS later.
    bool listing_due(qint64 now_ms);
    // A listing of the ports (taken at `now_ms`; nothing when none could be taken), and which
    // ports are `busy` with a flash.
    Plugs update(const std::optional<QList<PortRecord>>& records, qint64 now_ms,
                 const std::function<bool(const QString&)>& busy);

private:
    PlugTracker _plugs;
    PendingPlugs _pending;
    qint64 _next_listing = 0;
};

}  // namespace halvorn
