// SPDX-License-Identifier: MIT
// Runs one flash job in a process of its own, under a file size limit, and prints its messages
// one a line as "kind<TAB>text" (backslashes and line feeds escaped). The limit stands in for a
// disk that fills up: SIGXFSZ is ignored, so write() fails with EFBIG instead of killing us.
//
//   job_runner <max file bytes> <tool> <package>
#include "core/flash_job.h"
#include "texts/catalogue.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: job_runner <max file bytes> <tool> <package>\n");
        return 2;
    }
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::strtoull(argv[1], nullptr, 10);
    const rlimit fsize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) {
        std::perror("setrlimit");
        return 2;
    }

    halvorn::UiQueue queue;
    halvorn::_flash_worker(
        {QStringLiteral("COM5"), QString::fromLocal8Bit(argv[3]), halvorn::LANG_EN, QString::fromLocal8Bit(argv[2])},
        queue);
    while (auto message = queue.try_take()) {
        QString text =
            message->kind == halvorn::UiMessageKind::progress ? QString::number(message->number) : message->text;
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        std::printf("%s\t%s\n", halvorn::kind_name(message->kind), text.toUtf8().constData());
    }
    return 0;
}
