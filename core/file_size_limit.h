// SPDX-License-Identifier: MIT
// A limit on the size of the files the program writes (ulimit -f, a quota) kills it by default
// when a write passes it (SIGXFSZ on Linux). The program sets that signal aside at start, so that
// such a write fails as a full disk's does ("File too large"): a report's line is cut back, an
// image not unpacked whole fails its board, and the temporary folders go.
#pragma once

namespace halvorn {

// Elsewhere than on POSIX systems this does nothing: Windows has no such signal.
void write_past_file_size_limit_fails();

}  // namespace halvorn
