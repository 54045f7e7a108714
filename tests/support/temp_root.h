// SPDX-License-Identifier: MIT
// Points the system's location for temporary files at a folder of the test's own, and lists what
// the flash job left there.
#pragma once

#include <QString>
#include <QStringList>

namespace halvorn::test {

// Linux reads TMPDIR, Windows TEMP and TMP; all three are set, for this process and the
// programs it starts.
void use_temp_root(const QString& folder);

// The flash job's temporary folders (halvorn_flash_*) in `temp_root`, hidden ones included; empty
// when every job has cleaned up.
QStringList job_leftovers(const QString& temp_root);

}  // namespace halvorn::test
