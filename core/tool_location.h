// SPDX-License-Identifier: MIT
// Where esptool lives and how it is started.
#pragma once

#include <QProcessEnvironment>
#include <QString>

class QProcess;

namespace halvorn {

// The directory of the running executable, absolute, links resolved. Needs a QCoreApplication.
QString app_dir();

// Where esptool is run from: "esptool.exe" beside the program (app_dir()), where the user puts it.
// Elsewhere than on Windows, when nothing is there, `esptool` on PATH as pip, pipx or Espressif's
// Linux release install it (a station's service: its unit's PATH); when neither is there, the
// path beside the program, which the texts below name with PATH.
QString esptool_path();

// The text keys that say esptool is missing, their {path} being esptool_path(): on Windows the one
// place beside the program; elsewhere both places looked at.
#ifdef _WIN32
inline constexpr char ESPTOOL_MISSING_TITLE[] = "esptool_missing_title";
inline constexpr char ESPTOOL_MISSING[] = "esptool_missing";
// The console's own, which names the console's program ({program}) where the window's names the window's.
inline constexpr char CONSOLE_ESPTOOL_MISSING[] = "console_esptool_missing";
#else
inline constexpr char ESPTOOL_MISSING_TITLE[] = "esptool_or_path_missing_title";
inline constexpr char ESPTOOL_MISSING[] = "esptool_or_path_missing";
inline constexpr char CONSOLE_ESPTOOL_MISSING[] = "esptool_or_path_missing";
#endif

// CREATE_NO_WINDOW on Windows, so no console opens for the tool; 0 elsewhere.
unsigned long creation_flags();

// The program's environment with the settings that keep esptool's output plain UTF-8 text:
// no terminal colour codes, and Python's streams in UTF-8 rather than the system code page.
QProcessEnvironment tool_environment();

// Readies `process` to run the tool: standard error merged into standard output, standard input
// from the null device, tool_environment(), and creation_flags() on Windows.
void prepare_tool_process(QProcess& process);

}  // namespace halvorn
