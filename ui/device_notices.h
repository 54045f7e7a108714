// SPDX-License-Identifier: MIT
// Tells when the system says a serial device came or went, so the port list can be listed again
// then instead of on a timer: udev's monitor on Linux (when built with libudev and udev runs),
// WM_DEVICECHANGE on Windows. Elsewhere, or when the system gives no notices, it is not available
// and never signals: whoever uses it lists on a timer instead.
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

namespace halvorn {

class DeviceNotices : public QObject {
    Q_OBJECT

public:
    // Notices closer together than this are told as one: plugging a board in sends several.
    static constexpr int SETTLE_MS = 50;

    explicit DeviceNotices(QObject* parent = nullptr);
    ~DeviceNotices() override;

    // Whether the system will tell of serial devices coming and going.
    bool available() const;

signals:
    // A serial device came or went, SETTLE_MS after the last notice of a burst.
    void changed();

private:
    // Where the system's notices come in: one per system, in device_notices.cpp.
    struct Source;
    // A notice came: changed() follows once the burst is over.
    void _noticed();

    QTimer _settle;
    std::unique_ptr<Source> _source;
};

}  // namespace halvorn
