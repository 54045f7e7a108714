// SPDX-License-Identifier: MIT
#include "console/production_line.h"

#include "console/port_list.h"

namespace halvorn {

bool ProductionLine::listing_due(qint64 now_ms)
{
    if (now_ms < _next_listing)
        return false;
    _next_listing = now_ms + LISTING_MS;
    return true;
}

ProductionLine::Plugs ProductionLine::update(const std::optional<QList<PortRecord>>& records, qint64 now_ms,
                                             const std::function<bool(const QString&)>& busy)
{
    Plugs found;
    if (!records)
        return found;
    const QList<PortRecord> boards = espressif_records(*records);
    QStringList listed;
    for (const PortRecord& board : boards)
        listed.append(board.device);
    for (const QString& port : _plugs.update(boards, now_ms)) {
        // The board before is still being flashed there (pulled mid-write, esptool yet to give up).
        if (_pending.add(port) && busy(port))
            found.waiting.append(port);
    }
    found.ready = _pending.take_ready(busy, listed);
    return found;
}

}  // namespace halvorn
