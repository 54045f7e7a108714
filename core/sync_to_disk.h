// SPDX-License-Identifier: MIT
// Having a file's written bytes on the disk itself, not only with the system: a production line's
// record outlives a power cut.
#pragma once

class QFile;

namespace halvorn {

// fsync on Linux, _commit on Windows; false when the system could not.
bool sync_to_disk(QFile& file);

}  // namespace halvorn
