// SPDX-License-Identifier: MIT
// The program started with a package's path: the window shows first, then chooses the package;
// any other argument is ignored. Runs the real run_program, so it has a main of its own.
#include "ui/program.h"
#include "ui/programmer_app.h"

#include "tests/support/zip_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The path the window shows 300 ms after its event loop starts when run with `argument`, or
// "<before show>" if it shows one before it is on screen.
QString shown_after_start(const QString& argument)
{
    QByteArray program("startup_package");
    QByteArray encoded = argument.toUtf8();
    char* argv[] = {program.data(), encoded.data(), nullptr};
    int argc = argument.isEmpty() ? 1 : 2;
    QString shown;
    halvorn::run_program(argc, argv, [&shown](halvorn::ProgrammerApp& window) {
        if (!window.package().isEmpty())
            shown = QStringLiteral("<before show>");
        // Counted from the event loop's first turn, not from before the window is shown: under Wine
        // on a loaded machine showing the window alone can take longer than the wait.
        QTimer::singleShot(0, &window, [&window, &shown] {
            QTimer::singleShot(300, &window, [&window, &shown] {
                if (shown.isEmpty())
                    shown = window.package();
                window.close();
            });
        });
    });
    return shown;
}

int failures = 0;

void expect(const QString& argument, const QString& wanted)
{
    const QString shown = shown_after_start(argument);
    if (shown != wanted) {
        std::fprintf(stderr, "FAIL: started with \"%s\": shows \"%s\", wanted \"%s\"\n", qPrintable(argument),
                     qPrintable(shown), qPrintable(wanted));
        ++failures;
    }
}

}  // namespace

int main()
{
#ifndef Q_OS_WIN
    // Headless here; on Windows the window runs on the system's own platform, as the other window
    // tests do (the package's Qt has no offscreen platform, which finds no fonts there anyway).
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QTemporaryDir files;
    {
        // A QCoreApplication only while writing the package; run_program makes the program's own.
        int argc = 1;
        char name[] = "startup_package";
        char* argv[] = {name, nullptr};
        QCoreApplication writer(argc, argv);
        if (halvorn::test::write_good_package(files.path(), QStringLiteral("station_v5.0.zip")).isEmpty()) {
            std::fputs("FAIL: could not write the package\n", stderr);
            return 1;
        }
    }
    const QString package = files.filePath(QStringLiteral("station_v5.0.zip"));
    expect(package, QDir::toNativeSeparators(package));  // shown as the system writes paths
    expect(QString(), QString());
    expect(QStringLiteral("--help"), QString());
    expect(files.filePath(QStringLiteral("missing.zip")), QString());
    if (failures == 0)
        std::puts("PASS: startup_package");
    return failures == 0 ? 0 : 1;
}
