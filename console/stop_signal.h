// SPDX-License-Identifier: MIT
// Ctrl+C, Ctrl+\ (SIGQUIT), SIGTERM and SIGHUP on Linux; Ctrl+C, Ctrl+Break and closing the console window on Windows:
// each asks the console program to stop cleanly rather than ending it where it stands.
#pragma once

namespace halvorn {

void install_stop_handlers();

// A stop has been asked for since the handlers were installed.
bool stop_requested();

// The program has cleaned up: on Windows, a handler holding a closing console open may let it go.
void stop_done();

}  // namespace halvorn
