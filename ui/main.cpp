// Halvorn Programmer: the window, then the event loop until it is closed.
#include "core/process_setup.h"
#include "core/tool_location.h"
#include "ports/port_source.h"
#include "ui/dialogs.h"
#include "ui/programmer_app.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    halvorn::keep_time_zone_loaded();
    QApplication app(argc, argv);
    const halvorn::SystemPortSource ports;
    halvorn::SystemDialogs dialogs;
    halvorn::ProgrammerApp window(ports, dialogs, halvorn::esptool_path());
    window.show();
    return app.exec();
}
