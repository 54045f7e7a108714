// SPDX-License-Identifier: MIT
// A file's bytes read whole and written whole, for tests that look at what a program wrote.
#pragma once

#include <QByteArray>
#include <QString>

namespace halvorn::test {

// The file's bytes; "(unreadable)" when it can't be opened, so a comparison says so.
QByteArray contents(const QString& path);

// Writes `bytes` as the whole file; false when any of it could not be written.
bool write_file(const QString& path, const QByteArray& bytes);

}  // namespace halvorn::test
