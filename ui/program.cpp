// SPDX-License-Identifier: MIT
#include "ui/program.h"

#include "core/constants.h"
#include "core/process_setup.h"
#include "core/tool_location.h"
#include "ports/port_source.h"
#include "ui/dialogs.h"
#include "ui/font_choice.h"
#include "ui/package_drop.h"
#include "ui/programmer_app.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStyleFactory>
#include <QTimer>

namespace halvorn {
namespace {

// The icon, read as the PNG it is: a reader left to find the format itself first loads every
// image format plugin there is (GIF, ICO, JPEG ...) to ask each.
QIcon program_icon()
{
    QImageReader reader(QStringLiteral(":/halvorn/halvorn.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

}  // namespace

void use_program_style()
{
    // Fusion draws the same on every platform under the window's style sheet; without it the
    // platform's default style stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
}

int run_program(int argc, char* argv[], const std::function<void(ProgrammerApp&)>& before_show)
{
    // The fonts the window shows as it comes up are loaded meanwhile.
    FontConfigLoad fonts;
    set_up_process();
    keep_large_blocks_mapped();
    // The window shows the ports as it comes up; they are listed meanwhile. A listing stuck in the
    // system's enumerator is left behind when the window closes and holds the sources until it
    // ends, if ever (then with the process).
    const auto ports = std::make_shared<const PrefetchedPorts>(std::make_shared<const SystemPortSource>());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(APP_TITLE));
    QApplication::setApplicationVersion(QLatin1String(APP_VERSION));
    QApplication::setWindowIcon(program_icon());
    use_program_style();
    fonts.wait();
    // The boxes and dialogs draw with the application's font: the window's own family, so that
    // where Segoe UI is missing (Wine, Linux) they too get one that draws Cyrillic.
    QApplication::setFont(QFont(ui_font_family(), QApplication::font().pointSize()));
    SystemDialogs dialogs;
    ProgrammerApp window(ports, dialogs, esptool_path());
    if (before_show)
        before_show(window);
    window.show();
    // Windows starts the program with a package's path when one is dropped on its icon or opened
    // with it; the arguments come from Qt, which has them in Unicode where argv may not.
    if (const std::optional<QString> package = package_argument(QCoreApplication::arguments()))
        QTimer::singleShot(0, &window, [&window, path = *package] { window.choose_zip(path); });
    return app.exec();
}

}  // namespace halvorn
