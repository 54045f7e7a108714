// The four images of a checked package, written from its archive into a folder.
#pragma once

#include "core/package_rules.h"
#include "core/zip_archive.h"

#include <QString>

#include <array>

namespace halvorn {

// Writes the member of each role (`check` must be complete) into `folder`, under its base name made
// safe for Windows (safe_file_name), and returns the files' paths in role order, in the system's own
// separators. Throws ZipError as ZipArchive::extract_member does.
std::array<QString, IMAGE_COUNT> unpack_images(const ZipArchive& archive, const PackageCheck& check,
                                               const QString& folder);

}  // namespace halvorn
