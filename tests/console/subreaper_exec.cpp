// SPDX-License-Identifier: MIT
// Runs a program as a child subreaper, as a supervisor or a container's process 1 has it: every
// orphan among its descendants is handed to it. The setting holds across exec.
//   subreaper_exec PROGRAM [ARGUMENT...]
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: subreaper_exec PROGRAM [ARGUMENT...]\n");
        return 64;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl");
        return 71;
    }
    execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
