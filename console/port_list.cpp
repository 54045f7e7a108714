#include "console/port_list.h"

#include "console/console_output.h"
#include "console/console_printer.h"
#include "console/options.h"
#include "ports/port_source.h"
#include "texts/catalogue.h"

#include <QJsonObject>

#include <algorithm>

namespace halvorn {

QStringList espressif_ports(const QList<PortRecord>& records)
{
    QStringList devices;
    for (const PortEntry& entry : rank_ports(records)) {
        if (is_espressif(entry.record))
            devices.append(entry.device);
    }
    return devices;
}

PortChoice choose_ports(const QList<PortRecord>& records, bool all, const QString& lang)
{
    const QList<PortEntry> ranked = rank_ports(records);
    if (all && !espressif_ports(records).isEmpty())
        return {espressif_ports(records), {}};
    if (!all && !ranked.isEmpty() && is_espressif(ranked.first().record))
        return {{ranked.first().device}, {}};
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
    const auto outcome = [&](const char* result, int code, const QString& message) {
        // The ports' listing names no cause.
        out.object(QStringLiteral("outcome"), {},
                   outcome_json({QLatin1String(result), code, std::nullopt, {}, message, {}}));
        return code;
    };
    if (!records) {
        const QString message = text(lang, QStringLiteral("port_lister_missing")).simplified();
        out.error_line(message);
        return outcome("device_not_found", EXIT_DEVICE_NOT_FOUND, message);
    }
    const QList<PortEntry> ranked = rank_ports(*records);
    for (const PortEntry& entry : ranked) {
        out.line({}, entry.display);
        out.object(QStringLiteral("port"), entry.device,
                   QJsonObject{{QStringLiteral("label"), entry.display},
                               {QStringLiteral("espressif"), is_espressif(entry.record)}});
    }
    if (ranked.isEmpty())
        out.error_line(text(lang, QStringLiteral("console_no_serial_ports")));
    return outcome("success", EXIT_OK, {});
}

}  // namespace halvorn
