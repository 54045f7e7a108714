// SPDX-License-Identifier: MIT
#include "ports/port_source.h"

#include "ports/port_seat.h"

#ifdef HALVORN_HAVE_SERIALPORT
#include <QSerialPortInfo>
#endif

namespace halvorn {

#ifdef HALVORN_HAVE_SERIALPORT

namespace {

// esptool opens a port by the name the system knows it by: COM5 on Windows, a device file elsewhere.
QString device_name(const QSerialPortInfo& info)
{
#ifdef Q_OS_WIN
    return info.portName();
#else
    return info.systemLocation();
#endif
}

// Builds one PortRecord from Qt's port info. The seat is looked up by location path on Windows and
// through /sys on Linux, and is not set on other platforms.
PortRecord record_of(const QSerialPortInfo& info)
{
    PortRecord record;
    record.device = device_name(info);
    record.description = info.description();
    record.manufacturer = info.manufacturer();
    // Qt reports no USB product string, so product stays absent.
    if (info.hasVendorIdentifier())
        record.vid = info.vendorIdentifier();
#if defined(Q_OS_WIN)
    record.seat = windows_seat(info.portName());
#elif defined(Q_OS_LINUX)
    // On Linux, portName() is the bare tty name (for example "ttyACM0"), which is what
    // seat_in_sysfs expects, not the /dev path.
    record.seat = seat_in_sysfs(QStringLiteral("/sys"), info.portName());
#endif
    return record;
}

}  // namespace

std::optional<QList<PortRecord>> SystemPortSource::list_ports() const
{
    QList<PortRecord> records;
    // No ports gives an empty list, not nullopt, so a machine without boards stays distinct from a
    // build without an enumerator.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        records.append(record_of(info));
    return records;
}

#else

std::optional<QList<PortRecord>> SystemPortSource::list_ports() const { return std::nullopt; }

#endif

PrefetchedPorts::PrefetchedPorts(std::shared_ptr<const PortSource> source)
    : _source(std::move(source)),
      _first(std::async(std::launch::async, [source = _source] { return source->list_ports(); }))
{
}

PrefetchedPorts::~PrefetchedPorts()
{
    if (_first.valid())
        _first.wait();
}

std::optional<QList<PortRecord>> PrefetchedPorts::list_ports() const
{
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        // get() leaves the future invalid, so only the first caller gets the prefetched listing.
        // The mutex stops two threads from both calling get(), and later callers list afresh
        // below.
        if (_first.valid())
            return _first.get();
    }
    return _source->list_ports();
}

}  // namespace halvorn
