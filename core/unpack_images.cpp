// SPDX-License-Identifier: MIT
#include "core/unpack_images.h"

#include "core/safe_file_name.h"

#include <QDir>

namespace halvorn {

// check.complete() gives every role a member, so the dereference is valid. Sizes come from the
// archive's directory, so nothing is unpacked.
QList<ImagePastFlash> images_past_flash(const ZipArchive& archive, const PackageCheck& check)
{
    Q_ASSERT(check.complete());
    QList<ImagePastFlash> past;
    for (const ImageRoleInfo& info : IMAGE_ROLES) {
        const QString& member = *check.member(info.role);
        const quint64 size = archive.declared_size(member);
        if (!fits_flash(info, size))
            past.append({info.role, member, size});
    }
    return past;
}

// Each path is stored at its role's index. If a file already exists at a path, extract_member
// throws write_error, because it opens the file NewOnly. Files written before a throw stay in the
// folder.
std::array<QString, IMAGE_COUNT> unpack_images(const ZipArchive& archive, const PackageCheck& check,
                                               const QString& folder, const std::function<bool()>& stopped)
{
    Q_ASSERT(check.complete());
    const QDir into(folder);
    std::array<QString, IMAGE_COUNT> images;
    for (const ImageRoleInfo& info : IMAGE_ROLES) {
        const QString& member = *check.member(info.role);
        // base_name drops the member's folders, so every image lands directly in `folder`.
        const QString file = QDir::toNativeSeparators(into.filePath(safe_file_name(base_name(member))));
        archive.extract_member(member, file, stopped);
        images[static_cast<int>(info.role)] = file;
    }
    return images;
}

}  // namespace halvorn
