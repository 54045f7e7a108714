// SPDX-License-Identifier: MIT
// Where the window gets the computer's serial ports from, so its tests can hand it any list, or none.
#pragma once

#include "ports/port_rules.h"

#include <QList>

#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace halvorn {

class PortSource {
public:
    virtual ~PortSource() = default;

    // The computer's serial ports, or std::nullopt when this build or platform has no enumerator.
    virtual std::optional<QList<PortRecord>> list_ports() const = 0;
};

// The ports Qt Serial Port enumerates; std::nullopt in a build without Qt Serial Port.
class SystemPortSource : public PortSource {
public:
    std::optional<QList<PortRecord>> list_ports() const override;
};

// Lists `source`'s ports at once on a thread of its own, so that a listing (tens of milliseconds)
// runs while the program starts; the first list_ports() hands over that listing, waiting for it if
// need be, and every later one lists anew. Any thread may ask. The source is shared with the
// first listing, which holds it should it be left waiting.
class PrefetchedPorts : public PortSource {
public:
    explicit PrefetchedPorts(std::shared_ptr<const PortSource> source);
    ~PrefetchedPorts() override;  // waits for the first listing when nobody took it

    std::optional<QList<PortRecord>> list_ports() const override;

private:
    std::shared_ptr<const PortSource> _source;
    mutable std::mutex _mutex;  // guards _first
    mutable std::future<std::optional<QList<PortRecord>>> _first;
};

}  // namespace halvorn
