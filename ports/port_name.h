// SPDX-License-Identifier: MIT
// One board may go by several names: /dev/ttyACM0, /dev/../dev/ttyACM0 or a link to it such as
// /dev/serial/by-id/usb-Espressif_..., and on Windows COM5, com5 or \\.\COM5. esptool opens a port for
// itself alone, so two jobs on two names of one board would fail one another: ports are compared by
// their canonical names.
#pragma once

#include <QString>
#include <QStringList>

namespace halvorn {

// The name a port is compared by. A device file: absolute, links and "." and ".." resolved (as far as
// the file is there). On Windows: without the "\\.\" prefix, in capitals, as Windows compares device
// names. A network port: its scheme and host in lower case.
QString canonical_port(const QString& device);

bool same_port(const QString& one, const QString& other);

// Whether `ports` holds `port` under any of its names.
bool contains_port(const QStringList& ports, const QString& port);

}  // namespace halvorn
