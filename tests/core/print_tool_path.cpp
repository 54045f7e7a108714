// SPDX-License-Identifier: MIT
// Prints where the program would look for esptool, for the test that starts it through a link.
#include "core/tool_location.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", halvorn::esptool_path().toUtf8().constData());
    return 0;
}
