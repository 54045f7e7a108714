// SPDX-License-Identifier: MIT
// The console program halvorn-flash: one board, several at once, or every board as it is plugged in.
#pragma once

#include <QStringList>

namespace halvorn {

class PortSource;

// Runs the program with `arguments` (without its own name), finding boards through `ports`.
// Needs a QCoreApplication; returns the exit code.
int run_console(const QStringList& arguments, const PortSource& ports);

}  // namespace halvorn
