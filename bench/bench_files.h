// SPDX-License-Identifier: MIT
// The inputs the benchmarks work on: archives written with libzip, fixtures of real esptool
// output, and a scratch directory that lives as long as the benchmark run.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "tests/support/zip_builder.h"

namespace halvorn::bench {

// Writes the archive at `path`; aborts the run on any libzip error, since every figure after
// it would be meaningless.
void write_archive(const QString& path, const QList<test::ZipMember>& members);

// A directory for the run's files, removed when the program ends.
QString scratch_dir();

// The bytes of tests/fixtures/<name>.
QByteArray fixture(const QString& name);

// `size` bytes that deflate about as well as an ESP32 application image (to roughly 60 %).
QByteArray firmware_like_bytes(qsizetype size, unsigned seed);

// A package of a real build's image sizes, the application filling it up to 4 MiB: written once,
// in the scratch directory.
const QString& four_mb_package();

// The fake esptool built by tests/ (see tests/fake_esptool for what its environment asks of it).
QString fake_tool();

}  // namespace halvorn::bench
