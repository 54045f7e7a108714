// SPDX-License-Identifier: MIT
// The four images of a checked package: whether they fit the board's flash, and written from its
// archive into a folder.
#pragma once

#include "core/package_rules.h"
#include "core/zip_archive.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace halvorn {

// An image that would end past the board's largest flash, by the size the archive declares.
struct ImagePastFlash {
    ImageRole role;
    QString member;
    quint64 size;
};

// The images of a complete `check` that do not fit the board's flash, in role order. Throws
// ZipError when the archive gives no size for one.
QList<ImagePastFlash> images_past_flash(const ZipArchive& archive, const PackageCheck& check);

// Writes the member of each role (`check` must be complete) into `folder`, under its base name made
// safe for Windows (safe_file_name), and returns the files' paths in role order, in the system's own
// separators. Throws ZipError, or ExtractionStopped once `stopped` says true, as
// ZipArchive::extract_member does.
std::array<QString, IMAGE_COUNT> unpack_images(const ZipArchive& archive, const PackageCheck& check,
                                               const QString& folder, const std::function<bool()>& stopped = {});

}  // namespace halvorn
