// SPDX-License-Identifier: MIT
// Ranking the computer's serial ports, labelling them for the port chooser, and mapping a label back.
#pragma once

#include "core/board.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace halvorn {

inline constexpr int ESPRESSIF_VID = BOARD.usb_vendor_id;  // 0x303A, Espressif's

// One serial port as the enumerator reports it. Absent and empty texts count alike.
struct PortRecord {
    QString device;  // the name esptool opens: COM5, /dev/ttyUSB0
    std::optional<QString> description;
    std::optional<QString> manufacturer;
    std::optional<QString> product;
    std::optional<int> vid;  // USB vendor id; absent for ports that are not USB devices
    // The physical USB path the port's board is plugged into (ports/port_seat): "1-1.2" on Linux,
    // the system's location path on Windows; absent elsewhere and for ports that are not USB devices.
    std::optional<QString> seat = std::nullopt;
};

// A port's device name and the text the port chooser shows for it; ranked, with the port's record.
struct PortEntry {
    QString device;
    QString display;
    PortRecord record = {};
};

// Sort key of a port: its rank (0 Espressif vendor id, 1 Espressif or ESP32 named, 2 a common
// USB-serial bridge, 5 anything else; lower is likelier the board) and its device name.
std::pair<int, QString> _port_priority(const PortRecord& port);

// Espressif's own boards (its USB vendor id) and those named as Espressif or ESP32 ones, ranks 0
// and 1: the ports the chooser marks with ★ and the console takes.
bool is_espressif(const PortRecord& port);
// A port of Espressif's USB vendor id, rank 0: the chip's own USB port, which the window follows
// when it is plugged in (a name alone does not take over the user's choice).
bool has_espressif_vid(const PortRecord& port);

// "COM3 — description" or just "COM3", followed by " ★" for an Espressif port.
QString display_text(const PortRecord& port);

// The ports likeliest to be the board first; within a rank, by device name in character-code order,
// so COM10 comes before COM3.
QList<PortEntry> rank_ports(const QList<PortRecord>& ports);

// The text the chooser shows: the entry of the previously selected device while it is still listed,
// otherwise the first entry; empty text for an empty list.
QString choose_entry(const QList<PortEntry>& entries, const QString& previous_device);

// The device name in a chooser text, or empty text when there is none.
QString device_from_text(const QString& chooser_text);

}  // namespace halvorn
