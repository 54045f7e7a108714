// SPDX-License-Identifier: MIT
// Process-wide settings the programs make once at start, before any other thread exists.
#pragma once

namespace halvorn {

// What both programs' main calls first, before Qt's application object: the time zone kept
// loaded, on Windows PCRE2's JIT left off, and a write past a file size limit failing instead of
// killing the program (core/file_size_limit.h; see the definitions).
void set_up_process();

// With TZ unset, glibc reads /etc/localtime again on every local-time conversion, and libzip
// converts every member's date when it opens an archive (a second per 100 000 members). Naming the
// same zone explicitly makes glibc load it once. Elsewhere this does nothing.
void keep_time_zone_loaded();

// On Windows (MinGW's threads) PCRE2's JIT code brought a flash job's thread down inside Qt Core
// when it matched esptool's failure patterns there; PCRE2's interpreter has no such fault. Qt reads
// the switch once, when it first compiles any pattern, so it is set before any is compiled.
// Elsewhere this does nothing. A variable the user set is left as it is.
void keep_regexp_jit_off();

// Has the C library map every block of 1 MiB or more (glibc; elsewhere nothing), as it otherwise
// does only for blocks larger than the largest it has freed. The log's text is one block that grows
// with a flood of output; mapped, it grows by remapping its pages, where in the heap it is copied
// whole (30 ms and more for 20 MB of text), which would stall the window after a first large log
// was cleared. The window's program asks for it; the console keeps no such text.
void keep_large_blocks_mapped();

}  // namespace halvorn
