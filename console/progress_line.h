// SPDX-License-Identifier: MIT
// The terminal's one progress line for the boards being flashed, fitted to the terminal's width: a
// line longer than the terminal wraps, and redrawn in place it leaves a trail of stale rows.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvorn {

struct BoardProgress {
    QString port;
    int percent = 0;
    std::optional<double> bytes_per_second;  // nothing until the write's rate is known
};

// Each port's name made short for the line, in the same order: a device path's last part
// ("/dev/ttyACM0" → "ttyACM0"), a network port's host, or its host and TCP port when two of
// `ports` share the host; a COM name as it is.
QStringList short_port_names(const QStringList& ports);

// The longest form of the line that fits into `columns` less one (a cursor past the last column
// would wrap): the ports and their percents and rates, then without the rates, then the same with
// short port names, then the count of boards with their percents, then with the lowest and the
// highest percent. Empty when there are no boards or no form fits.
QString fit_progress_line(const QList<BoardProgress>& boards, int columns, const QString& lang);

}  // namespace halvorn
