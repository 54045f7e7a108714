// halvorn-flash: the console flasher beside the window's program.
#include "console/console_app.h"
#include "ports/port_source.h"

#include <QCoreApplication>

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv)
{
#ifdef _WIN32
    // The catalogue's Russian texts and esptool's UTF-8 output reach the console as they are.
    SetConsoleOutputCP(CP_UTF8);
#endif
    QCoreApplication app(argc, argv);
    return halvorn::run_console(QCoreApplication::arguments().mid(1), halvorn::SystemPortSource());
}
