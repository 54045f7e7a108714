// Keeps the port chooser in step with boards plugged in and out while the window is idle.
#pragma once

#include "ports/port_rules.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <mutex>
#include <optional>
#include <thread>

namespace halvorn {

class PortSource;
class ProgrammerApp;

// The device the chooser should show after a new listing `now`, given the devices it listed before
// and the one chosen: a newly appearing Espressif port when the choice is not an Espressif port,
// otherwise the choice (which choose_entry replaces with the first entry when it has gone).
QString followed_device(const QStringList& listed_before, const QList<PortRecord>& now, const QString& chosen);

class PortWatcher : public QObject {
    Q_OBJECT

public:
    // How often the ports are listed while the window is shown.
    static constexpr int INTERVAL_MS = 1500;

    PortWatcher(ProgrammerApp& window, const PortSource& ports);
    ~PortWatcher() override;  // waits for a listing under way

    // Lists the ports now, off the window's thread, unless a listing is already under way.
    void poll();

signals:
    // A listing has come back and been applied or passed over.
    void listed();

private:
    void _collect();
    void _take(const std::optional<QList<PortRecord>>& records);
    void _tick();

    ProgrammerApp& _window;
    const PortSource& _ports;
    QTimer _timer;
    QTimer _collector;  // looks for the lister's records, on the window's thread
    std::thread _lister;
    std::mutex _mutex;  // guards the two fields below, written by the lister
    bool _listed = false;
    std::optional<QList<PortRecord>> _records;
};

}  // namespace halvorn
