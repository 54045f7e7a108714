// SPDX-License-Identifier: MIT
// Boards plugged in while their port is still taken by a flash that has not ended (the board
// before was pulled mid-write, and esptool has yet to give up): each waits for its port to be free
// and is flashed then, once.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace halvorn {

class PendingPlugs {
public:
    // A new plug on `port`; false when a plug there is waiting already.
    bool add(const QString& port);
    // The plugs whose port is free (not `busy`) and in the listing `listed`, in the order they
    // came; they wait no more. The others go on waiting.
    QStringList take_ready(const std::function<bool(const QString&)>& busy, const QStringList& listed);

private:
    QStringList _waiting;
};

}  // namespace halvorn
