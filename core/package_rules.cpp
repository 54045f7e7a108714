// SPDX-License-Identifier: MIT
#include "core/package_rules.h"

#include "core/constants.h"

#include <QRegularExpression>

namespace halvorn {

namespace {

QStringView base_name_view(QStringView name)
{
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.sliced(cut + 1);
}

// The role rules in role order; `base` is lower-cased already, or compared ignoring ASCII case.
template <Qt::CaseSensitivity sensitivity> std::optional<ImageRole> role_by_rules(QStringView base)
{
    // A ".ino.bootloader.bin" also ends in ".ino.bin", and must stay a bootloader.
    const auto ends = [base](const char* suffix) { return base.endsWith(QLatin1String(suffix), sensitivity); };
    if (ends(".ino.bootloader.bin"))
        return ImageRole::bootloader;
    if (ends(".ino.partitions.bin"))
        return ImageRole::partitions;
    if (base.compare(QLatin1String("boot_app0.bin"), sensitivity) == 0)
        return ImageRole::boot_app0;
    if (ends(".ino.bin"))
        return ImageRole::firmware;
    return std::nullopt;
}

bool is_ascii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

QString base_name(const QString& name) { return base_name_view(name).toString(); }

std::optional<ImageRole> role_of(const QString& lower_base_name)
{
    return role_by_rules<Qt::CaseSensitive>(lower_base_name);
}

PackageCheck classify_zip(const QStringList& names)
{
    std::array<QStringList, IMAGE_COUNT> members;
    for (const QString& name : names) {
        if (name.endsWith(QLatin1Char('/')))
            continue;  // a directory entry
        const QStringView base = base_name_view(name);
        // Full Unicode lower-casing, with its copy, only where it can differ from ignoring ASCII case.
        const auto role =
            is_ascii(base) ? role_by_rules<Qt::CaseInsensitive>(base) : role_of(base.toString().toLower());
        if (role)
            members[static_cast<int>(*role)].append(name);
    }

    PackageCheck check;
    for (const ImageRoleInfo& info : IMAGE_ROLES) {
        const QStringList& found = members[static_cast<int>(info.role)];
        if (found.isEmpty())
            check.missing.append(info.role);
        else if (found.size() > 1)
            check.duplicates.append(QLatin1String(info.key) + QLatin1String(": ") + found.join(QLatin1String(", ")));
        else
            check.selected[static_cast<int>(info.role)] = found.first();
    }
    return check;
}

std::optional<QString> version_in(const QString& name)
{
    // A "v" that starts the name or follows "-", "_" or a blank, and a token that ends the name or
    // stands before "-", "_", "." or a blank; the engine gives back trailing groups until it fits.
    static const QRegularExpression anchored(QStringLiteral("(?:^|(?<=[-_ ]))[vV][0-9]+(?:\\.[0-9]+)+(?=[-_. ]|\\z)"));
    static const QRegularExpression anywhere(QStringLiteral("[vV][0-9]+(?:\\.[0-9]+)+"));

    for (const QRegularExpression* pattern : {&anchored, &anywhere}) {
        const QRegularExpressionMatch match = pattern->match(name);
        if (match.hasMatch())
            return match.captured(0).toUpper();
    }
    return std::nullopt;
}

QString version_from_name(const QString& name) { return version_in(name).value_or(QString::fromUtf16(NO_VERSION)); }

QString package_version(const PackageCheck& check, const QString& package_path)
{
    if (const std::optional<QString> version =
            version_in(base_name(check.member(ImageRole::firmware).value_or(QString()))))
        return *version;
    return version_in(base_name(package_path)).value_or(QString());
}

}  // namespace halvorn
