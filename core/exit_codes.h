// The console program's exit codes, as its --help and the README list them; the failure causes
// say theirs in the same terms.
#pragma once

namespace halvorn {

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_DEVICE_NOT_FOUND = 2,
    EXIT_FLASH_ERROR = 3,
    EXIT_PACKAGE_REFUSED = 4,
    EXIT_USAGE = 5,  // a wrong command line, or esptool missing or too old
    EXIT_REPORT_FAILED = 6,  // the report (--report) could not be written
    EXIT_STOPPED = 130,  // Ctrl+C stopped a board before its end (not a production line's)
};

}  // namespace halvorn
