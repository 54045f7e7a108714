#include "core/process_setup.h"

#include <QByteArray>
#include <QtGlobal>

namespace halvorn {

void keep_time_zone_loaded()
{
#ifdef __GLIBC__
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
#endif
}

}  // namespace halvorn
