// SPDX-License-Identifier: MIT
#include "ui/font_choice.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#ifdef HALVORN_WITH_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace halvorn {
namespace {

// A family the database does not hold has no writing systems. (Not QFontDatabase::hasFamily: it
// first asks the system for the name's substitutes, with fontconfig a walk through all its rules,
// for nothing here.)
bool held(const QString& family) { return !QFontDatabase::writingSystems(family).isEmpty(); }

bool draws_cyrillic(const QString& family)
{
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic);
}

// `wanted` when it is there; else the family the system's font of that kind resolves to, if it
// draws Cyrillic (under Wine, "MS Shell Dlg" resolves to whatever comes first, a maths font even);
// else the first of `common` that does; else the system's.
QString choose(const QString& wanted, QFontDatabase::SystemFont kind, const QStringList& common)
{
    if (held(wanted))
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
    static const QString family =
        choose(QStringLiteral("Segoe UI"), QFontDatabase::GeneralFont,
               {QStringLiteral("Tahoma"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"),
                QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans")});
    return family;
}

QString mono_font_family()
{
    return choose(QStringLiteral("Consolas"), QFontDatabase::FixedFont,
                  {QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                   QStringLiteral("Liberation Mono")});
}

FontConfigLoad::FontConfigLoad()
{
#ifdef HALVORN_WITH_FONTCONFIG
    _loading = std::thread([] { FcInit(); });
#endif
}

void FontConfigLoad::wait()
{
    if (_loading.joinable())
        _loading.join();
}

}  // namespace halvorn
