// SPDX-License-Identifier: MIT
#include "core/safe_file_name.h"

#include <QStringList>

namespace halvorn {
namespace {

bool forbidden(QChar c)
{
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
        return true;
    switch (c.unicode()) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

bool reserved_stem(const QString& name)
{
    // Windows treats these as devices whatever follows the first dot: "CON.ino.bin" opens the console.
    static const QStringList devices = {
        QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$"),
    };
    QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    if (devices.contains(stem))
        return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar digit = stem.at(3);
        // COM1..COM9 and the superscript digits ¹ ² ³ that Windows also reserves.
        return (digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0xB9) ||
            digit == QChar(0xB2) || digit == QChar(0xB3);
    }
    return false;
}

}  // namespace

QString safe_file_name(const QString& base_name)
{
    QString name = base_name;
    for (QChar& c : name) {
        if (forbidden(c))
            c = QLatin1Char('_');
    }
    // Windows drops trailing dots and blanks, so "a.bin." would land on "a.bin".
    for (qsizetype i = name.size() - 1; i >= 0 && (name.at(i) == QLatin1Char('.') || name.at(i) == QLatin1Char(' '));
         --i)
        name[i] = QLatin1Char('_');
    if (name.isEmpty())
        return QStringLiteral("_");
    if (reserved_stem(name))
        name.prepend(QLatin1Char('_'));
    return name;
}

}  // namespace halvorn
