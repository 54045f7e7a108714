// SPDX-License-Identifier: MIT
// Every test executable sets its process up as both programs' main does first (set_up_process):
// Qt Test writes the main, so this runs as the executable starts, before any pattern is compiled.
// ctest's environment can't do it for the Windows tests: Wine hands no QT_* variable on.
#include "core/process_setup.h"

namespace {

[[maybe_unused]] const bool SET_UP = [] {
    halvorn::set_up_process();
    return true;
}();

}  // namespace
