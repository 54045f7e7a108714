#include "core/package_rules.h"

#include "core/constants.h"

#include <QRegularExpression>

namespace halvorn {

QString base_name(const QString& name)
{
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? name : name.mid(cut + 1);
}

std::optional<ImageRole> role_of(const QString& lower_base_name)
{
    // Tested in role order: a ".ino.bootloader.bin" also ends in ".ino.bin", and must stay a bootloader.
    if (lower_base_name.endsWith(QLatin1String(".ino.bootloader.bin")))
        return ImageRole::bootloader;
    if (lower_base_name.endsWith(QLatin1String(".ino.partitions.bin")))
        return ImageRole::partitions;
    if (lower_base_name == QLatin1String("boot_app0.bin"))
        return ImageRole::boot_app0;
    if (lower_base_name.endsWith(QLatin1String(".ino.bin")))
        return ImageRole::firmware;
    return std::nullopt;
}

namespace {

// role_of() for a base name of ASCII letters only, without lower-casing it into a new string.
std::optional<ImageRole> ascii_role_of(QStringView base)
{
    const auto ends = [base](const char* suffix) { return base.endsWith(QLatin1String(suffix), Qt::CaseInsensitive); };
    if (ends(".ino.bootloader.bin"))
        return ImageRole::bootloader;
    if (ends(".ino.partitions.bin"))
        return ImageRole::partitions;
    if (base.compare(QLatin1String("boot_app0.bin"), Qt::CaseInsensitive) == 0)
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

PackageCheck classify_zip(const QStringList& names)
{
    std::array<QStringList, 4> members;
    for (const QString& name : names) {
        if (name.endsWith(QLatin1Char('/')))
            continue;  // a directory entry
        const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
        const QStringView base = QStringView(name).sliced(cut + 1);
        // Full Unicode lower-casing only where it can differ from ASCII case folding.
        const auto role = is_ascii(base) ? ascii_role_of(base) : role_of(base.toString().toLower());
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

QString version_from_name(const QString& name)
{
    // A "v" that starts the name or follows "-", "_" or a blank, and a token that ends the name or
    // stands before "-", "_", "." or a blank; the engine gives back trailing groups until it fits.
    static const QRegularExpression anchored(
        QStringLiteral("(?:^|(?<=[-_ ]))[vV][0-9]+(?:\\.[0-9]+)+(?=[-_. ]|\\z)"));
    static const QRegularExpression anywhere(QStringLiteral("[vV][0-9]+(?:\\.[0-9]+)+"));

    for (const QRegularExpression* pattern : {&anchored, &anywhere}) {
        const QRegularExpressionMatch match = pattern->match(name);
        if (match.hasMatch())
            return match.captured(0).toUpper();
    }
    return QString::fromUtf16(NO_VERSION);
}

}  // namespace halvorn
