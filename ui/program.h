// SPDX-License-Identifier: MIT
// The whole program: the window over the real serial ports and dialogs, then the event loop.
#pragma once

#include <functional>

namespace halvorn {

class ProgrammerApp;

// Sets the application's widget style the window is drawn for; run_program does it before the window is made.
void use_program_style();

// Returns when the window has been closed. `before_show` sees the window just before it is
// shown (the start-up measurement hooks in there).
int run_program(int argc, char* argv[], const std::function<void(ProgrammerApp&)>& before_show = {});

}  // namespace halvorn
