// SPDX-License-Identifier: MIT
// halvorn-flash: the console flasher beside the window's program.
#include "console/console_app.h"
#include "core/process_setup.h"
#include "ports/port_source.h"

#include <QCoreApplication>

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv)
{
    halvorn::set_up_process();
#ifdef _WIN32
    // The catalogue's Russian texts and esptool's UTF-8 output reach the console as they are; the
    // console gets its own code page back at the end.
    const UINT code_page = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
#endif
    int code = 0;
    {
        QCoreApplication app(argc, argv);
        code = halvorn::run_console(QCoreApplication::arguments().mid(1), halvorn::SystemPortSource());
    }
#ifdef _WIN32
    if (code_page)
        SetConsoleOutputCP(code_page);
#endif
    return code;
}
