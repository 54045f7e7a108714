// SPDX-License-Identifier: MIT
// The seat of a serial port: the physical USB path its board is plugged into, the same for every
// board plugged into that socket, whatever port name the system gives it.
#pragma once

#include <QString>

#include <optional>

namespace halvorn {

// Linux: the seat of the tty `tty_name` ("ttyACM0") as `sysfs` (normally "/sys") shows it: the
// USB device its class link leads to, as the kernel names it by hub ports ("1-1.2" for a board on
// port 2 of the hub on port 1 of bus 1). None for a port that is no USB device, or not there.
std::optional<QString> seat_in_sysfs(const QString& sysfs, const QString& tty_name);

// Windows: the location path the system gives the device behind `port_name` ("COM5"), or the
// nearest of its parents that has one ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)"). None
// elsewhere, and for a port the system does not know.
std::optional<QString> windows_seat(const QString& port_name);

}  // namespace halvorn
