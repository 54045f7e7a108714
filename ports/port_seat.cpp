// SPDX-License-Identifier: MIT
#include "ports/port_seat.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>

#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>

#include <memory>
#include <vector>
#endif

namespace halvorn {

std::optional<QString> seat_in_sysfs(const QString& sysfs, const QString& tty_name)
{
    // /sys/class/tty/ttyACM0/device leads to the USB interface ("1-1.2:1.0"), or for a USB-serial
    // bridge to its port below the interface; the kernel names a USB device "bus-port.port...".
    static const QRegularExpression usb_device(QStringLiteral("\\A(\\d+-\\d+(?:\\.\\d+)*)(?::\\d+\\.\\d+)?\\z"));
    const QString device =
        QFileInfo(sysfs + QStringLiteral("/class/tty/") + tty_name + QStringLiteral("/device")).canonicalFilePath();
    if (device.isEmpty())
        return std::nullopt;
    QString path = device;
    for (qsizetype cut = path.size(); cut > 0; cut = path.lastIndexOf(QLatin1Char('/'))) {
        path.truncate(cut);
        const QRegularExpressionMatch match = usb_device.match(QFileInfo(path).fileName());
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

#ifdef Q_OS_WIN

namespace {

// GUID_DEVCLASS_PORTS and DEVPKEY_Device_LocationPaths, as the Windows SDK defines them.
constexpr GUID PORTS_CLASS = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr DEVPROPKEY LOCATION_PATHS = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                       37};

// The "PortName" a port's device keeps in its registry key: "COM5".
QString port_name_of(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    DWORD size = sizeof(name) - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? QString::fromWCharArray(name) : QString();
}

// The first of a device node's location paths, if it has any.
std::optional<QString> location_path(DEVINST node)
{
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (CM_Get_DevNode_PropertyW(node, &LOCATION_PATHS, &type, nullptr, &size, 0) != CR_BUFFER_SMALL ||
        size < sizeof(wchar_t))
        return std::nullopt;
    std::vector<wchar_t> paths(size / sizeof(wchar_t) + 1, L'\0');
    if (CM_Get_DevNode_PropertyW(node, &LOCATION_PATHS, &type, reinterpret_cast<BYTE*>(paths.data()), &size, 0) !=
            CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING_LIST || paths[0] == L'\0')
        return std::nullopt;
    return QString::fromWCharArray(paths.data());  // up to the first path's end
}

}  // namespace

std::optional<QString> windows_seat(const QString& port_name)
{
    const HDEVINFO devices = SetupDiGetClassDevsW(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::unique_ptr<void, decltype(&SetupDiDestroyDeviceInfoList)> owned(devices, &SetupDiDestroyDeviceInfoList);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        if (port_name_of(devices, device).compare(port_name, Qt::CaseInsensitive) != 0)
            continue;
        // A port of a composite device (the chip's own USB: serial and JTAG) may carry no path of
        // its own; its parent, the USB device, has one.
        DEVINST node = device.DevInst;
        for (int level = 0; level < 3; ++level) {
            if (std::optional<QString> path = location_path(node))
                return path;
            if (CM_Get_Parent(&node, node, 0) != CR_SUCCESS)
                break;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

#else

std::optional<QString> windows_seat(const QString&) { return std::nullopt; }

#endif

}  // namespace halvorn
