// Where esptool lives and how it is started.
#pragma once

#include <QProcessEnvironment>
#include <QString>

class QProcess;

namespace halvorn {

// The directory of the running executable, absolute, links resolved. Needs a QCoreApplication.
QString app_dir();

// app_dir() joined with "esptool.exe": the user puts the tool beside the program.
QString esptool_path();

// CREATE_NO_WINDOW on Windows, so no console opens for the tool; 0 elsewhere.
unsigned long creation_flags();

// The program's environment with the settings that keep esptool's output plain UTF-8 text:
// no terminal colour codes, and Python's streams in UTF-8 rather than the system code page.
QProcessEnvironment tool_environment();

// Readies `process` to run the tool: standard error merged into standard output, standard input
// from the null device, tool_environment(), and creation_flags() on Windows.
void prepare_tool_process(QProcess& process);

}  // namespace halvorn
