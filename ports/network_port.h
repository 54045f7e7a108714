// SPDX-License-Identifier: MIT
// esptool's network ports: a board served by another machine, e.g. by esptool's esp_rfc2217_server.
#pragma once

#include <QString>

namespace halvorn {

// The port names a scheme ("rfc2217://", "socket://" or any other "name://").
bool is_network_port(const QString& port);

// rfc2217://host:port or socket://host:port, the TCP port 1 to 65535; rfc2217 may add esptool's
// options after "?" (rfc2217://host:4000?ign_set_control). Host names and IPv4 addresses, or an
// IPv6 address in brackets.
bool valid_network_port(const QString& port);

}  // namespace halvorn
