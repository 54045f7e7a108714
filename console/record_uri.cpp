// SPDX-License-Identifier: MIT
#include "console/record_uri.h"

#include "core/safe_file_name.h"

#include <QCryptographicHash>
#include <QDir>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace halvorn {
namespace {

// Where the URI's passwords stand, as (start, length): the one in its user part
// (user:password@host) and the value of each "password=" parameter.
QList<std::pair<qsizetype, qsizetype>> password_places(const QString& uri)
{
    QList<std::pair<qsizetype, qsizetype>> places;
    if (const qsizetype scheme_end = uri.indexOf(QLatin1String("://")); scheme_end >= 0) {
        // The user part ends at the last "@" before the path or the parameters.
        const qsizetype start = scheme_end + 3;
        qsizetype end = uri.size();
        for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?')})
            if (const qsizetype found = uri.indexOf(stop, start); found >= 0)
                end = std::min(end, found);
        const qsizetype at = end > start ? uri.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
        const qsizetype colon = uri.indexOf(QLatin1Char(':'), start);
        if (at >= start && colon >= 0 && colon < at)
            places.append({colon + 1, at - colon - 1});
    }
    // The search ignores case, and a value runs to the next "&" or space. It goes on from that
    // value's end to find each further parameter.
    for (qsizetype from = 0;;) {
        const qsizetype found = uri.indexOf(QLatin1String("password="), from, Qt::CaseInsensitive);
        if (found < 0)
            break;
        const qsizetype value = found + 9;
        qsizetype end = value;
        while (end < uri.size() && uri[end] != QLatin1Char('&') && uri[end] != QLatin1Char(' '))
            ++end;
        places.append({value, end - value});
        from = end;
    }
    return places;
}

}  // namespace

bool is_database_uri(const QString& report)
{
    return report.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        report.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString masked_uri(const QString& uri)
{
    QString masked = uri;
    QList<std::pair<qsizetype, qsizetype>> places = password_places(uri);
    // From the end, so that each place still stands where it was found.
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [start, length] : places)
        masked.replace(start, length, QStringLiteral("***"));
    return masked;
}

QString without_password(const QString& text, const QString& uri)
{
    QString scrubbed = text;
    for (const auto& [start, length] : password_places(uri)) {
        const QString password = uri.mid(start, length);
        // An empty password is skipped.
        if (password.isEmpty())
            continue;
        scrubbed.replace(password, QStringLiteral("***"));
        // Both forms are replaced, since the text may quote the password as written in the URI or
        // decoded.
        scrubbed.replace(QUrl::fromPercentEncoding(password.toUtf8()), QStringLiteral("***"));
    }
    return scrubbed;
}

QString default_spool_path(const QString& uri, const QString& station)
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".local/state"));
    // The hash is taken of the masked URI, so the password plays no part in the spool's name. Only
    // its first 8 hex digits are used; the name then goes through safe_file_name.
    const QByteArray hash = QCryptographicHash::hash(masked_uri(uri).toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString name =
        safe_file_name(QStringLiteral("record-%1-%2.csv").arg(station, QString::fromLatin1(hash.left(8))));
    return QDir(base).filePath(QStringLiteral("halvorn-flash/") + name);
}

}  // namespace halvorn
