#include "console/record_uri.h"

#include "core/safe_file_name.h"

#include <QCryptographicHash>
#include <QDir>

namespace halvorn {

bool is_database_uri(const QString& report)
{
    return report.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        report.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString masked_uri(const QString& uri)
{
    QString masked = uri;
    const qsizetype scheme_end = masked.indexOf(QLatin1String("://"));
    if (scheme_end >= 0) {
        // user:password@host — the part before the host ends at its last "@" before the path.
        const qsizetype start = scheme_end + 3;
        qsizetype end = masked.indexOf(QLatin1Char('/'), start);
        if (const qsizetype query = masked.indexOf(QLatin1Char('?'), start); query >= 0 && (end < 0 || query < end))
            end = query;
        if (end < 0)
            end = masked.size();
        const qsizetype at = masked.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start) {
            const qsizetype colon = masked.indexOf(QLatin1Char(':'), start);
            if (colon >= 0 && colon < at)
                masked.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
        }
    }
    // ...?password=secret&... and the same in a key=value string.
    for (qsizetype from = 0;;) {
        const qsizetype found = masked.indexOf(QLatin1String("password="), from, Qt::CaseInsensitive);
        if (found < 0)
            break;
        const qsizetype value = found + 9;
        qsizetype end = value;
        while (end < masked.size() && masked[end] != QLatin1Char('&') && masked[end] != QLatin1Char(' '))
            ++end;
        masked.replace(value, end - value, QStringLiteral("***"));
        from = value + 3;
    }
    return masked;
}

QString default_spool_path(const QString& uri, const QString& station)
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".local/state"));
    const QByteArray hash = QCryptographicHash::hash(masked_uri(uri).toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString name =
        safe_file_name(QStringLiteral("record-%1-%2.csv").arg(station, QString::fromLatin1(hash.left(8))));
    return QDir(base).filePath(QStringLiteral("halvorn-flash/") + name);
}

}  // namespace halvorn
