// SPDX-License-Identifier: MIT
// The source of device notices: whether it says it is available, and on Windows which
// WM_DEVICECHANGE notices it tells of, and that a burst of them is told once.
//
// | case                  | what it guards                                                        |
// |-----------------------|-----------------------------------------------------------------------|
// | available_as_expected | Windows always offers notices; Linux only with libudev and udev's     |
// |                       | daemon running, else the port list must fall back to a timer          |
// | windows_notice        | serial port arrivals and removals are told, other devices are not     |
// | burst_told_once       | the several notices of one plug-in give one change, after they settle |
#include "ui/device_notices.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
// after windows.h, which it needs
#include <dbt.h>
#endif

using namespace halvorn;

namespace {

#ifdef Q_OS_WIN
constexpr GUID COMPORT_INTERFACE = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
// Some other interface class: a volume's.
constexpr GUID VOLUME_INTERFACE = {0x53f5630d, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

// Sends a WM_DEVICECHANGE to the source's window as Windows does.
void send_notice(WPARAM event, int device_type, const GUID* interface_class = nullptr)
{
    const HWND window = FindWindowW(L"HalvornDeviceNotices", nullptr);
    QVERIFY(window);
    DEV_BROADCAST_DEVICEINTERFACE_W notice{};  // starts with the header every kind shares
    notice.dbcc_size = sizeof notice;
    notice.dbcc_devicetype = static_cast<DWORD>(device_type);
    if (interface_class)
        notice.dbcc_classguid = *interface_class;
    SendMessageW(window, WM_DEVICECHANGE, event, device_type < 0 ? 0 : reinterpret_cast<LPARAM>(&notice));
}
#endif

}  // namespace

class TestDeviceNotices : public QObject {
    Q_OBJECT

private slots:
    void available_as_expected()
    {
        const DeviceNotices notices;
#if defined(Q_OS_WIN)
        QVERIFY(notices.available());
#elif defined(HALVORN_WITH_UDEV)
        QCOMPARE(notices.available(), QFileInfo::exists(QStringLiteral("/run/udev/control")));
#else
        QVERIFY(!notices.available());
#endif
        // A second source beside the first works as well.
        const DeviceNotices second;
        QCOMPARE(second.available(), notices.available());
    }

    void windows_notice_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("device_type");  // -1: no data with the notice
        QTest::addColumn<QString>("interface_class");  // "com", "volume" or empty
        QTest::addColumn<bool>("told");
#ifdef Q_OS_WIN
        QTest::newRow("port arrived") << int(DBT_DEVICEARRIVAL) << int(DBT_DEVTYP_PORT) << QString() << true;
        QTest::newRow("port removed") << int(DBT_DEVICEREMOVECOMPLETE) << int(DBT_DEVTYP_PORT) << QString() << true;
        QTest::newRow("serial interface arrived")
            << int(DBT_DEVICEARRIVAL) << int(DBT_DEVTYP_DEVICEINTERFACE) << QStringLiteral("com") << true;
        QTest::newRow("serial interface removed")
            << int(DBT_DEVICEREMOVECOMPLETE) << int(DBT_DEVTYP_DEVICEINTERFACE) << QStringLiteral("com") << true;
        QTest::newRow("device tree changed") << int(DBT_DEVNODES_CHANGED) << -1 << QString() << true;
        QTest::newRow("other interface arrived")
            << int(DBT_DEVICEARRIVAL) << int(DBT_DEVTYP_DEVICEINTERFACE) << QStringLiteral("volume") << false;
        QTest::newRow("volume arrived") << int(DBT_DEVICEARRIVAL) << int(DBT_DEVTYP_VOLUME) << QString() << false;
        QTest::newRow("port about to go") << int(DBT_DEVICEQUERYREMOVE) << int(DBT_DEVTYP_PORT) << QString() << false;
        QTest::newRow("arrival without data") << int(DBT_DEVICEARRIVAL) << -1 << QString() << false;
#else
        QTest::newRow("not Windows") << 0 << 0 << QString() << false;
#endif
    }

    void windows_notice()
    {
#ifndef Q_OS_WIN
        QSKIP("WM_DEVICECHANGE is Windows' own");
#else
        QFETCH(int, event);
        QFETCH(int, device_type);
        QFETCH(QString, interface_class);
        QFETCH(bool, told);
        DeviceNotices notices;
        QSignalSpy changed(&notices, &DeviceNotices::changed);
        const GUID* guid = interface_class == QLatin1String("com") ? &COMPORT_INTERFACE
            : interface_class == QLatin1String("volume")           ? &VOLUME_INTERFACE
                                                                   : nullptr;
        send_notice(static_cast<WPARAM>(event), device_type, guid);
        if (told)
            QVERIFY(changed.wait(2000));
        else
            QTest::qWait(DeviceNotices::SETTLE_MS * 4);
        QCOMPARE(changed.count(), told ? 1 : 0);
#endif
    }

    void burst_told_once()
    {
#ifndef Q_OS_WIN
        QSKIP("the notices cannot be made on this system without a device");
#else
        DeviceNotices notices;
        QSignalSpy changed(&notices, &DeviceNotices::changed);
        QElapsedTimer since_last;
        for (int i = 0; i < 5; ++i) {
            send_notice(DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT);
            send_notice(DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, &COMPORT_INTERFACE);
            send_notice(DBT_DEVNODES_CHANGED, -1);
            since_last.start();
            QTest::qWait(DeviceNotices::SETTLE_MS / 5);
        }
        QVERIFY(changed.wait(2000));
        QVERIFY(since_last.elapsed() >= DeviceNotices::SETTLE_MS);
        QTest::qWait(DeviceNotices::SETTLE_MS * 4);
        QCOMPARE(changed.count(), 1);
#endif
    }
};

QTEST_GUILESS_MAIN(TestDeviceNotices)
#include "test_device_notices.moc"
