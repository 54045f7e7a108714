// Process-wide settings the program makes once at start, before any other thread exists.
#pragma once

namespace halvorn {

// With TZ unset, glibc reads /etc/localtime again on every local-time conversion, and libzip
// converts every member's date when it opens an archive (a second per 100 000 members). Naming the
// same zone explicitly makes glibc load it once. Elsewhere this does nothing.
void keep_time_zone_loaded();

}  // namespace halvorn
