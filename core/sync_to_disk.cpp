// SPDX-License-Identifier: MIT
#include "core/sync_to_disk.h"

#include <QFile>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace halvorn {

// `file` must be open, because both calls act on the descriptor that handle() gives.
bool sync_to_disk(QFile& file)
{
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace halvorn
