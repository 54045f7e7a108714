#include "console/port_list.h"

#include "console/console_output.h"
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
