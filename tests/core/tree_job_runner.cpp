// SPDX-License-Identifier: MIT
// Runs one flash job with the fake esptool until it is killed, for tests of what our program's
// death leaves behind:
//   tree_job_runner <tool> <package>
#include "core/flash_job.h"
#include "core/process_setup.h"
#include "texts/catalogue.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    halvorn::set_up_process();  // as the programs do
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tree_job_runner <tool> <package>\n");
        return 2;
    }
    halvorn::UiQueue queue;
    halvorn::_flash_worker({QStringLiteral("COM5"), args[2], halvorn::LANG_EN, args[1]}, queue);
    return 0;
}
