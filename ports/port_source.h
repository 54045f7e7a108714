// Where the window gets the computer's serial ports from, so its tests can hand it any list, or none.
#pragma once

#include "ports/port_rules.h"

#include <QList>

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

}  // namespace halvorn
