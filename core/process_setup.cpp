// SPDX-License-Identifier: MIT
#include "core/process_setup.h"

#include "core/file_size_limit.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace halvorn {

void set_up_process()
{
    keep_time_zone_loaded();
    keep_regexp_jit_off();
    write_past_file_size_limit_fails();
}

void keep_time_zone_loaded()
{
#ifdef __GLIBC__
    // A leading ":" makes glibc read TZ as a zone file path, so the zone stays the one
    // /etc/localtime already gives.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
#endif
}

void keep_regexp_jit_off()
{
#ifdef _WIN32
    // The value "0" turns the JIT off before any pattern is compiled.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", QByteArrayLiteral("0"));
#endif
}

void keep_large_blocks_mapped()
{
#ifdef __GLIBC__
    // 1 MiB is 1048576 bytes; setting the threshold explicitly also stops glibc from raising it as
    // blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

}  // namespace halvorn
