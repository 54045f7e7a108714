// SPDX-License-Identifier: MIT
#include "console/progress_line.h"

#include "ports/network_port.h"
#include "texts/catalogue.h"

#include <algorithm>

namespace halvorn {
namespace {

// "host:4000" of "rfc2217://host:4000?ign_set_control".
QString host_and_port(const QString& port)
{
    QString rest = port.mid(port.indexOf(QStringLiteral("://")) + 3);
    return rest.left(rest.indexOf(QLatin1Char('?')));
}

QString host_of(const QString& host_and_port)
{
    // The last colon counts only when it comes after any "]": "host:4000" gives "host",
    // "[::1]:4000" gives "[::1]", and "[::1]" stays whole.
    const qsizetype colon = host_and_port.lastIndexOf(QLatin1Char(':'));
    // An IPv6 address in brackets keeps its colons.
    return colon > host_and_port.lastIndexOf(QLatin1Char(']')) ? host_and_port.left(colon) : host_and_port;
}

QString percent_text(int percent) { return QString::number(percent) + QLatin1Char('%'); }

// The rate is shown in thousands of bytes a second with one decimal: 12345 bytes a second gives
// "12.3" in the "rate" placeholder. It is left out until the meter knows a rate.
QString board_part(const QString& name, const BoardProgress& board, bool with_rate, const QString& lang)
{
    QString part = name + QLatin1Char(' ') + percent_text(board.percent);
    if (with_rate && board.bytes_per_second)
        part += QLatin1Char(' ') +
            fill(text(lang, QStringLiteral("console_rate")), QStringLiteral("rate"),
                 QString::number(*board.bytes_per_second / 1000.0, 'f', 1));
    return part;
}

}  // namespace

QStringList short_port_names(const QStringList& ports)
{
    // All hosts are gathered first so that each one can be counted across the whole list. A
    // non-network port gets an empty entry here, but it takes the path branch below and so is
    // never compared.
    QStringList hosts;
    for (const QString& port : ports)
        hosts.append(is_network_port(port) ? host_of(host_and_port(port)) : QString());
    QStringList names;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const QString& port = ports[i];
        if (is_network_port(port)) {
            // Two ports on host "a", at 4000 and 4001, keep "a:4000" and "a:4001"; a host that
            // stands alone shrinks to "a".
            names.append(hosts.count(hosts[i]) > 1 ? host_and_port(port) : hosts[i]);
            continue;
        }
        // The name is cut after the last "/" or "\". "/dev/ttyACM0" gives "ttyACM0", and "COM3"
        // has neither, so cut is -1 and the whole name stays.
        const qsizetype cut = std::max(port.lastIndexOf(QLatin1Char('/')), port.lastIndexOf(QLatin1Char('\\')));
        names.append(port.mid(cut + 1));
    }
    return names;
}

QString fit_progress_line(const QList<BoardProgress>& boards, int columns, const QString& lang)
{
    if (boards.isEmpty())
        return {};
    // At 80 columns a form may take 79 characters. At 0 or 1 columns nothing fits, and the result
    // is empty.
    const qsizetype room = columns - 1;
    QStringList ports;
    QStringList percents;
    // These start at the far ends of 0–100 so that the first board sets both.
    int lowest = 100;
    int highest = 0;
    for (const BoardProgress& board : boards) {
        ports.append(board.port);
        percents.append(percent_text(board.percent));
        lowest = std::min(lowest, board.percent);
        highest = std::max(highest, board.percent);
    }
    QStringList forms;
    // The forms go in order of preference: full names with rates, full names without them, short
    // names with rates, short names without them. The two count forms are added after these.
    for (const QStringList& names : {ports, short_port_names(ports)}) {
        for (const bool with_rate : {true, false}) {
            QStringList parts;
            for (qsizetype i = 0; i < boards.size(); ++i)
                parts.append(board_part(names[i], boards[i], with_rate, lang));
            forms.append(parts.join(QStringLiteral(" | ")));
        }
    }
    const QString count = fill(text(lang, QStringLiteral("console_progress_boards")), QStringLiteral("count"),
                               QString::number(boards.size()));
    forms.append(fill(count, QStringLiteral("values"), percents.join(QLatin1Char(' '))));
    // Percents 12 and 87 give "12–87%" in the "values" placeholder.
    forms.append(fill(count, QStringLiteral("values"), QStringLiteral("%1–%2").arg(lowest).arg(percent_text(highest))));
    // The first form in preference order that fits wins. Its size is counted in UTF-16 units.
    const auto fits =
        std::find_if(forms.begin(), forms.end(), [room](const QString& form) { return form.size() <= room; });
    return fits == forms.end() ? QString() : *fits;
}

}  // namespace halvorn
