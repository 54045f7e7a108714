// SPDX-License-Identifier: MIT
// Turning an archive member's base name into a file name that is safe to create on Windows.
#pragma once

#include <QString>

namespace halvorn {

// The name unchanged when Windows can hold it as an ordinary file name; otherwise a variant with
// forbidden and control characters replaced by "_", a reserved device stem (CON, NUL, COM1, ...)
// prefixed with "_", and trailing dots and blanks replaced, so "", "." and ".." never stay.
QString safe_file_name(const QString& base_name);

}  // namespace halvorn
