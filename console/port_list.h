// SPDX-License-Identifier: MIT
// The serial ports as the window ranks and labels them, for choosing boards and for --list-ports.
#pragma once

#include "ports/port_rules.h"

#include <QList>
#include <QStringList>

namespace halvorn {

class ConsoleOutput;
class PortSource;

// The Espressif ports of `records`, best-ranked first: their records, their devices.
QList<PortRecord> espressif_records(const QList<PortRecord>& records);
QStringList espressif_ports(const QList<PortRecord>& records);

// The ports to flash when none is named: every Espressif one (`all`), or the best-ranked one when
// it is an Espressif one. When there is none, the refusal that lists the ports found, in `lang`.
struct PortChoice {
    QStringList ports;
    QString refusal;
};
PortChoice choose_ports(const QList<PortRecord>& records, bool all, const QString& lang);

// --list-ports: one port a line as the chooser labels it, or one JSON "port" object each and the
// outcome; the exit code (device not found when this build can't list ports).
int list_ports(const PortSource& ports, const QString& lang, ConsoleOutput& out);

}  // namespace halvorn
