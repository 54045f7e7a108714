// SPDX-License-Identifier: MIT
// What a firmware package is: the four image roles, how archive member names are sorted into
// them, and the version label taken from a file name. Pure functions of names, no I/O.
#pragma once

#include "core/board.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <optional>

namespace halvorn {

// The four roles in role order, as the board describes them.
inline constexpr const std::array<ImageRoleInfo, IMAGE_COUNT>& IMAGE_ROLES = BOARD.images;

// Every table of images indexed by a role relies on this: IMAGE_ROLES[i] is the role whose value is i.
constexpr bool roles_in_role_order()
{
    for (std::size_t i = 0; i < IMAGE_ROLES.size(); ++i) {
        if (static_cast<std::size_t>(IMAGE_ROLES[i].role) != i)
            return false;
    }
    return IMAGE_ROLES.size() == static_cast<std::size_t>(ImageRole::firmware) + 1;
}
static_assert(roles_in_role_order(), "IMAGE_ROLES holds each ImageRole once, in the enum's order");

inline const ImageRoleInfo& role_info(ImageRole role) { return IMAGE_ROLES[static_cast<int>(role)]; }

// The flash offset of a role in bytes, read from its text ("0x8000" is 32768).
constexpr unsigned long long offset_bytes(const ImageRoleInfo& info)
{
    unsigned long long value = 0;
    for (const char* digit = info.offset + 2; *digit; ++digit)
        value = value * 16 + static_cast<unsigned long long>(*digit <= '9' ? *digit - '0' : *digit - 'a' + 10);
    return value;
}
static_assert(offset_bytes(BOARD.images[2]) == 0xe000 && offset_bytes(BOARD.images[3]) == 0x10000);

// Whether an image of `size` bytes at the role's offset ends within the board's largest flash.
constexpr bool fits_flash(const ImageRoleInfo& info, unsigned long long size)
{
    return size <= BOARD.largest_flash && offset_bytes(info) <= BOARD.largest_flash - size;
}

struct PackageCheck {
    // Indexed by role: the one member that takes the role, full archive path, case kept.
    std::array<std::optional<QString>, IMAGE_COUNT> selected;
    QList<ImageRole> missing;  // roles with no member, in role order
    QStringList duplicates;  // "role: name, name" for each role with several members

    bool complete() const { return missing.isEmpty() && duplicates.isEmpty(); }
    const std::optional<QString>& member(ImageRole role) const { return selected[static_cast<int>(role)]; }
};
static_assert(std::tuple_size_v<decltype(PackageCheck::selected)> == IMAGE_ROLES.size());

// The part of an archive member name after its last "/" or "\".
QString base_name(const QString& name);

// The role a lower-cased base name takes, if any.
std::optional<ImageRole> role_of(const QString& lower_base_name);

// `names` are the archive's member names in archive order, directory entries included.
PackageCheck classify_zip(const QStringList& names);

// The version token of one file name (no folders), upper-cased, such as "V1.4.2"; none when it has none.
std::optional<QString> version_in(const QString& name);

// The version label of one file name (no folders): its version token, or the no-version mark "—"
// (NO_VERSION) when it has none.
QString version_from_name(const QString& name);

// The version label of a package: its firmware image's name's (`check` has one), else the package
// file's name's, else empty.
QString package_version(const PackageCheck& check, const QString& package_path);

}  // namespace halvorn
