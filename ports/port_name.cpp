// SPDX-License-Identifier: MIT
#include "ports/port_name.h"

#include "ports/network_port.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace halvorn {

QString canonical_port(const QString& device)
{
    const QString name = device.trimmed();
    // Network ports skip path resolution; an unparsable URL is compared by its trimmed text.
    if (is_network_port(name)) {
        // QUrl keeps the scheme and the host in lower case, the rest as written.
        const QUrl url(name);
        return url.isValid() ? url.toString() : name;
    }
#ifdef Q_OS_WIN
    // Separators become native first, so "//./COM5" also loses its prefix; both prefixes are four
    // characters.
    QString local = QDir::toNativeSeparators(name);
    if (local.startsWith(QLatin1String("\\\\.\\")) || local.startsWith(QLatin1String("\\\\?\\")))
        local.remove(0, 4);
    return local.toUpper();
#else
    const QFileInfo file(name);
    // canonicalFilePath is empty when the file is missing. The absolute path is then only cleaned
    // of "." and "..", with links left as they are.
    const QString resolved = file.canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(file.absoluteFilePath()) : resolved;
#endif
}

bool same_port(const QString& one, const QString& other)
{
    // Equal raw names skip the file system lookups.
    return one == other || canonical_port(one) == canonical_port(other);
}

bool contains_port(const QStringList& ports, const QString& port)
{
    return std::any_of(ports.begin(), ports.end(), [&port](const QString& known) { return same_port(known, port); });
}

}  // namespace halvorn
