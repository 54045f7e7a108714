// SPDX-License-Identifier: MIT
#include "console/port_list.h"

#include "console/console_output.h"
#include "console/console_printer.h"
#include "console/options.h"
#include "ports/port_source.h"
#include "texts/catalogue.h"

#include <QJsonObject>

#include <algorithm>

namespace halvorn {

// Filters rank_ports' entries and keeps their order, so the records come out best-ranked first; no
// records, or none from Espressif, give an empty list.
QList<PortRecord> espressif_records(const QList<PortRecord>& records)
{
    QList<PortRecord> espressif;
    for (const PortEntry& entry : rank_ports(records)) {
        if (is_espressif(entry.record))
            espressif.append(entry.record);
    }
    return espressif;
}

QStringList espressif_ports(const QList<PortRecord>& records)
{
    QStringList devices;
    for (const PortRecord& record : espressif_records(records))
        devices.append(record.device);
    return devices;
}

// With `all`, every Espressif port is chosen. Otherwise only the top-ranked port is taken, and
// only when it is an Espressif one: an Espressif port ranked below another port still ends in the
// refusal.
PortChoice choose_ports(const QList<PortRecord>& records, bool all, const QString& lang)
{
    const QList<PortEntry> ranked = rank_ports(records);
    if (all && !espressif_ports(records).isEmpty())
        return {espressif_ports(records), {}};
    if (!all && !ranked.isEmpty() && is_espressif(ranked.first().record))
        return {{ranked.first().device}, {}};
    // The refusal's "ports" placeholder gets each ranked port's label, indented by two spaces, one
    // a line, or the "no ports" text when none was found.
    QStringList found;
    for (const PortEntry& entry : ranked)
        found.append(QStringLiteral("  ") + entry.display);
    const QString list =
        found.isEmpty() ? text(lang, QStringLiteral("console_no_ports")) : found.join(QLatin1Char('\n'));
    return {{}, fill(text(lang, QStringLiteral("console_no_board")), QStringLiteral("ports"), list)};
}

int list_ports(const PortSource& ports, const QString& lang, ConsoleOutput& out)
{
    const std::optional<QList<PortRecord>> records = ports.list_ports();
    // Writes the JSON "outcome" object and returns the result's exit code, so every return below
    // ends in the same form.
    const auto outcome = [&](Result result, const QString& message) {
        // The ports' listing names no cause.
        out.object(QStringLiteral("outcome"), {},
                   outcome_json({result_name(result), result_exit_code(result), std::nullopt, {}, message, {}}));
        return result_exit_code(result);
    };
    // No listing at all, as opposed to an empty one: the lister's text, made one line, goes to the
    // error stream and the run ends as device not found.
    if (!records) {
        const QString message = text(lang, QStringLiteral("port_lister_missing")).simplified();
        out.error_line(message);
        return outcome(Result::device_not_found, message);
    }
    const QList<PortEntry> ranked = rank_ports(*records);
    for (const PortEntry& entry : ranked) {
        const std::optional<QString>& seat = entry.record.seat;
        // A port with a seat gets the seat text after its label. Its JSON object then holds the
        // seat as a string, and a port without one holds null.
        out.line({},
                 seat ? entry.display + QStringLiteral("  ") +
                         fill(text(lang, QStringLiteral("console_port_seat")), QStringLiteral("seat"), *seat)
                      : entry.display);
        out.object(QStringLiteral("port"), entry.device,
                   QJsonObject{{QStringLiteral("label"), entry.display},
                               {QStringLiteral("espressif"), is_espressif(entry.record)},
                               {QStringLiteral("seat"), seat ? QJsonValue(*seat) : QJsonValue()}});
    }
    // An empty listing is still a success: the note goes to the error stream and the exit code is
    // that of success.
    if (ranked.isEmpty())
        out.error_line(text(lang, QStringLiteral("console_no_serial_ports")));
    return outcome(Result::success, {});
}

}  // namespace halvorn
