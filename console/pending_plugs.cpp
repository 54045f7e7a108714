// SPDX-License-Identifier: MIT
#include "console/pending_plugs.h"

namespace halvorn {

bool PendingPlugs::add(const QString& port)
{
    // A second plug on a port already waiting is refused, so each port waits once.
    if (_waiting.contains(port))
        return false;
    _waiting.append(port);
    return true;
}

QStringList PendingPlugs::take_ready(const std::function<bool(const QString&)>& busy, const QStringList& listed)
{
    QStringList ready;
    QStringList still;
    for (const QString& port : _waiting)
        (!busy(port) && listed.contains(port) ? ready : still).append(port);
    _waiting = still;
    return ready;
}

}  // namespace halvorn
