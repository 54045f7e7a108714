// Process-wide settings the program makes once at start, before any other thread exists.
#pragma once

namespace halvorn {

// With TZ unset, glibc reads /etc/localtime again on every local-time conversion, and libzip
// converts every member's date when it opens an archive (a second per 100 000 members). Naming the
// same zone explicitly makes glibc load it once. Elsewhere this does nothing.
void keep_time_zone_loaded();

// Has the C library map every block of 1 MiB or more (glibc; elsewhere nothing), as it otherwise
// does only for blocks larger than the largest it has freed. The log's text is one block that grows
// with a flood of output; mapped, it grows by remapping its pages, where in the heap it is copied
// whole (30 ms and more for 20 MB of text), which would stall the window after a first large log
// was cleared.
void keep_large_blocks_mapped();

}  // namespace halvorn
