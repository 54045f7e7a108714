// Points the system's location for temporary files at a folder of the test's own.
#pragma once

#include <QString>

namespace halvorn::test {

// Linux reads TMPDIR, Windows TEMP and TMP; all three are set, for this process and the
// programs it starts.
void use_temp_root(const QString& folder);

}  // namespace halvorn::test
