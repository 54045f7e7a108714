#include "ui/font_choice.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace halvorn {
namespace {

bool draws_cyrillic(const QString& family)
{
    return QFontDatabase::hasFamily(family) && QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic);
}

// `wanted` when it is there; else the family the system's font of that kind resolves to, if it
// draws Cyrillic (under Wine, "MS Shell Dlg" resolves to whatever comes first, a maths font even);
// else the first of `common` that does; else the system's.
QString choose(const QString& wanted, QFontDatabase::SystemFont kind, const QStringList& common)
{
    if (QFontDatabase::hasFamily(wanted))
        return wanted;
    const QString system = QFontInfo(QFontDatabase::systemFont(kind)).family();
    if (draws_cyrillic(system))
        return system;
    for (const QString& family : common)
        if (draws_cyrillic(family))
            return family;
    return system;
}

}  // namespace

QString ui_font_family()
{
    return choose(QStringLiteral("Segoe UI"), QFontDatabase::GeneralFont,
                  {QStringLiteral("Tahoma"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans")});
}

QString mono_font_family()
{
    return choose(QStringLiteral("Consolas"), QFontDatabase::FixedFont,
                  {QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                   QStringLiteral("Liberation Mono")});
}

}  // namespace halvorn
