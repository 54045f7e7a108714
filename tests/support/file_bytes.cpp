// SPDX-License-Identifier: MIT
#include "tests/support/file_bytes.h"

#include <QFile>

namespace halvorn::test {

// Opening with ReadOnly fails on a missing file as well as on one without read permission; both
// cases give the marker text rather than empty bytes.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate makes `bytes` replace a longer old file entirely; a write that stores fewer bytes
    // than given also returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace halvorn::test
