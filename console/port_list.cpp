#include "console/port_list.h"

#include "console/console_output.h"
#include "console/options.h"
#include "ports/port_source.h"
#include "texts/catalogue.h"

#include <QJsonObject>

#include <algorithm>
#include <iterator>

namespace halvorn {

bool is_espressif(const PortRecord& port) { return _port_priority(port).first <= 1; }

QStringList espressif_ports(const QList<PortRecord>& records)
{
    QList<PortRecord> espressif;
    std::copy_if(records.begin(), records.end(), std::back_inserter(espressif), is_espressif);
    QStringList devices;
    for (const PortEntry& entry : rank_ports(espressif))
        devices.append(entry.device);
    return devices;
}

int list_ports(const PortSource& ports, const QString& lang, ConsoleOutput& out)
{
    const std::optional<QList<PortRecord>> records = ports.list_ports();
    const auto outcome = [&](const char* result, int code, const QString& message) {
        QJsonObject value{{QStringLiteral("result"), QLatin1String(result)}, {QStringLiteral("exit_code"), code}};
        if (!message.isEmpty())
            value.insert(QStringLiteral("message"), message);
        out.object(QStringLiteral("outcome"), {}, value);
        return code;
    };
    if (!records) {
        const QString message = text(lang, QStringLiteral("port_lister_missing")).simplified();
        out.error_line(message);
        return outcome("device_not_found", EXIT_DEVICE_NOT_FOUND, message);
    }
    const QList<PortEntry> ranked = rank_ports(*records);
    for (const PortEntry& entry : ranked) {
        const auto record = std::find_if(records->begin(), records->end(),
                                         [&](const PortRecord& port) { return port.device == entry.device; });
        out.line({}, entry.display);
        out.object(QStringLiteral("port"), entry.device,
                   QJsonObject{{QStringLiteral("label"), entry.display},
                               {QStringLiteral("espressif"), record != records->end() && is_espressif(*record)}});
    }
    if (ranked.isEmpty())
        out.error_line(text(lang, QStringLiteral("console_no_serial_ports")));
    return outcome("success", EXIT_OK, {});
}

}  // namespace halvorn
