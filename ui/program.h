// The whole program: the window over the real serial ports and dialogs, then the event loop.
#pragma once

#include <functional>

namespace halvorn {

class ProgrammerApp;

// Sets the application's widget style the window is drawn for; run_program does it before the window is made.
void use_program_style();

// Has the C library map every block of 1 MiB or more (glibc; elsewhere nothing), as it otherwise
// does only for blocks larger than the largest it has freed. The log's text is one block that grows
// with a flood of output; mapped, it grows by remapping its pages, where in the heap it is copied
// whole (30 ms and more for 20 MB of text), which would stall the window after a first large log
// was cleared. run_program does it first thing.
void keep_large_blocks_mapped();

// Returns when the window has been closed. `before_show` sees the window just before it is
// shown (the start-up measurement hooks in there).
int run_program(int argc, char* argv[], const std::function<void(ProgrammerApp&)>& before_show = {});

}  // namespace halvorn
