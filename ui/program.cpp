#include "ui/program.h"

#include "core/constants.h"
#include "core/process_setup.h"
#include "core/tool_location.h"
#include "ports/port_source.h"
#include "ui/dialogs.h"
#include "ui/programmer_app.h"

#include <QApplication>
#include <QIcon>

namespace halvorn {

int run_program(int argc, char* argv[], const std::function<void(ProgrammerApp&)>& before_show)
{
    keep_time_zone_loaded();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(APP_TITLE));
    QApplication::setApplicationVersion(QLatin1String(APP_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/halvorn/halvorn.png")));
    const SystemPortSource ports;
    SystemDialogs dialogs;
    ProgrammerApp window(ports, dialogs, esptool_path());
    if (before_show)
        before_show(window);
    window.show();
    return app.exec();
}

}  // namespace halvorn
