// SPDX-License-Identifier: MIT
// Halvorn Programmer: the window, then the event loop until it is closed.
#include "ui/program.h"

int main(int argc, char* argv[]) { return halvorn::run_program(argc, argv); }
