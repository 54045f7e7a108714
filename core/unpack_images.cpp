#include "core/unpack_images.h"

#include "core/safe_file_name.h"

#include <QDir>

namespace halvorn {

std::array<QString, IMAGE_COUNT> unpack_images(const ZipArchive& archive, const PackageCheck& check,
                                               const QString& folder)
{
    Q_ASSERT(check.complete());
    const QDir into(folder);
    std::array<QString, IMAGE_COUNT> images;
    for (const ImageRoleInfo& info : IMAGE_ROLES) {
        const QString& member = *check.member(info.role);
        const QString file = QDir::toNativeSeparators(into.filePath(safe_file_name(base_name(member))));
        archive.extract_member(member, file);
        images[static_cast<int>(info.role)] = file;
    }
    return images;
}

}  // namespace halvorn
