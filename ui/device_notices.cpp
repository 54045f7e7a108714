// SPDX-License-Identifier: MIT
#include "ui/device_notices.h"

#if defined(Q_OS_WIN)
#include <qt_windows.h>
// after windows.h, which it needs
#include <dbt.h>
#elif defined(HALVORN_WITH_UDEV)
#include <QSocketNotifier>

#include <cstring>
#include <libudev.h>
#include <unistd.h>
#endif

namespace halvorn {

#if defined(Q_OS_WIN)

namespace {

// The device interface class of serial ports (GUID_DEVINTERFACE_COMPORT of ntddser.h).
constexpr GUID COMPORT_INTERFACE = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
constexpr wchar_t WINDOW_CLASS[] = L"HalvornDeviceNotices";

bool is_serial_notice(WPARAM event, LPARAM data)
{
    // Any change in the device tree: the one notice every driver causes, some sending no other.
    if (event == DBT_DEVNODES_CHANGED)
        return true;
    if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || !data)
        return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header->dbch_devicetype == DBT_DEVTYP_PORT)
        return true;
    return header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
        IsEqualGUID(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data)->dbcc_classguid, COMPORT_INTERFACE);
}

}  // namespace

// A hidden top-level window of its own: it gets WM_DEVICECHANGE both as the broadcast to all
// top-level windows (DBT_DEVTYP_PORT) and for the serial port interface it registers for.
struct DeviceNotices::Source {
    HWND window = nullptr;
    HDEVNOTIFY registration = nullptr;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l)
    {
        if (message == WM_DEVICECHANGE && is_serial_notice(w, l))
            if (auto* notices = reinterpret_cast<DeviceNotices*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
                notices->_noticed();
        return DefWindowProcW(window, message, w, l);
    }

    explicit Source(DeviceNotices* notices)
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.lpfnWndProc = &Source::procedure;
        kind.hInstance = instance;
        kind.lpszClassName = WINDOW_CLASS;
        RegisterClassExW(&kind);  // fails harmlessly when a first instance registered it
        window = CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                                 nullptr);
        if (!window)
            return;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(notices));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = COMPORT_INTERFACE;
        registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    ~Source()
    {
        if (registration)
            UnregisterDeviceNotification(registration);
        if (window)
            DestroyWindow(window);
    }

    // The broadcast alone would do for most drivers; without the registration, say none.
    bool available() const { return window && registration; }
};

#elif defined(HALVORN_WITH_UDEV)

// udev's monitor for the "tty" subsystem, filtered in the kernel, so that other devices never wake
// the program. Its socket is watched by the event loop.
struct DeviceNotices::Source {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    explicit Source(DeviceNotices* notices)
    {
        // Without the udev daemon (containers, some minimal systems) no notice would ever come.
        if (access("/run/udev/control", F_OK) != 0)
            return;
        context = udev_new();
        if (context)
            monitor = udev_monitor_new_from_netlink(context, "udev");
        if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            release();
            return;
        }
        notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notices, [this, notices] {
            // The socket does not block: take every waiting device, then tell once.
            bool serial = false;
            while (udev_device* device = udev_monitor_receive_device(monitor)) {
                const char* action = udev_device_get_action(device);
                serial = serial || (action && (!std::strcmp(action, "add") || !std::strcmp(action, "remove")));
                udev_device_unref(device);
            }
            if (serial)
                notices->_noticed();
        });
    }

    ~Source() { release(); }

    void release()
    {
        notifier.reset();
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
        monitor = nullptr;
        context = nullptr;
    }

    bool available() const { return notifier != nullptr; }
};

#else

// No source of notices on this system or in this build.
struct DeviceNotices::Source {
    explicit Source(DeviceNotices*) { }
    bool available() const { return false; }
};

#endif

DeviceNotices::DeviceNotices(QObject* parent) : QObject(parent)
{
    _settle.setSingleShot(true);
    _settle.setInterval(SETTLE_MS);
    connect(&_settle, &QTimer::timeout, this, &DeviceNotices::changed);
    _source = std::make_unique<Source>(this);
}

DeviceNotices::~DeviceNotices() = default;

bool DeviceNotices::available() const { return _source->available(); }

void DeviceNotices::_noticed() { _settle.start(); }

}  // namespace halvorn
