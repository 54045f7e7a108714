// SPDX-License-Identifier: MIT
#include "ports/network_port.h"

#include <QRegularExpression>

namespace halvorn {

// Any "://" counts here, so a name with another scheme is a network port even though
// valid_network_port rejects it.
bool is_network_port(const QString& port) { return port.contains(QStringLiteral("://")); }

bool valid_network_port(const QString& port)
{
    // Group 1 holds the rfc2217 port and group 2 the socket port; only the rfc2217 branch accepts
    // a "?" query.
    static const QRegularExpression form(QStringLiteral(
        R"(^(?:rfc2217://(?:\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+):([0-9]{1,5})(?:\?[A-Za-z0-9_=&]+)?|socket://(?:\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+):([0-9]{1,5}))$)"));
    const QRegularExpressionMatch match = form.match(port);
    if (!match.hasMatch())
        return false;
    const QString number = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    const int value = number.toInt();
    return value >= 1 && value <= 65535;
}

}  // namespace halvorn
