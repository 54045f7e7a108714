// SPDX-License-Identifier: MIT
#include "core/file_size_limit.h"

#ifndef _WIN32
#include <csignal>
#endif

namespace halvorn {

void write_past_file_size_limit_fails()
{
#ifndef _WIN32
    // Zero-initialised, so sa_flags is 0 and no flag changes how the ignored signal is handled.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}

}  // namespace halvorn
