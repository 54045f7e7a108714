// SPDX-License-Identifier: MIT
// halvorn-flash as the console tests run it: the real program, with the ports read from the file
// that HALVORN_TEST_PORTS names, read afresh at every listing, so a test plugs and unplugs boards
// by rewriting it. One port a line: device, tab, USB vendor id in hexadecimal (or nothing), tab,
// description, and optionally a tab and its seat. No file: no ports.
#include "console/console_app.h"
#include "core/process_setup.h"
#include "ports/port_source.h"

#include <QCoreApplication>
#include <QFile>

namespace {

class ListedPorts : public halvorn::PortSource {
public:
    std::optional<QList<halvorn::PortRecord>> list_ports() const override
    {
        QList<halvorn::PortRecord> records;
        QFile in(QString::fromLocal8Bit(qgetenv("HALVORN_TEST_PORTS")));
        if (!in.open(QIODevice::ReadOnly))
            return records;
        for (const QByteArray& line : in.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.value(0).isEmpty())
                continue;
            halvorn::PortRecord record;
            record.device = QString::fromUtf8(fields[0]);
            bool ok = false;
            const int vid = fields.value(1).toInt(&ok, 16);
            if (ok)
                record.vid = vid;
            record.description = QString::fromUtf8(fields.value(2));
            if (!fields.value(3).isEmpty())
                record.seat = QString::fromUtf8(fields[3]);
            records.append(record);
        }
        return records;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    halvorn::set_up_process();
    QCoreApplication app(argc, argv);
    return halvorn::run_console(QCoreApplication::arguments().mid(1), ListedPorts());
}
