// SPDX-License-Identifier: MIT
// The console program's exit codes, as its --help and the README list them, and the one table of
// the results a board or a refused run ends with: each result's name, as scripts read it, and its
// exit code. The failure causes say theirs in the same terms.
#pragma once

#include <QLatin1String>

#include <cstddef>
#include <iterator>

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

// How a board ended, or why a run was refused before any board. Each one is a row of RESULTS.
enum class Result {
    success,
    device_not_found,
    flash_error,
    tool_too_old,
    stopped,  // a board stopped before its end
    package_refused,
    tool_missing,
    usage,
    report_failed,
};

struct ResultInfo {
    Result result;
    const char* name;  // as scripts read it, and the catalogue's "console_result_" + name
    ExitCode exit_code;
};

// In the enum's order.
inline constexpr ResultInfo RESULTS[] = {
    {Result::success, "success", EXIT_OK},
    {Result::device_not_found, "device_not_found", EXIT_DEVICE_NOT_FOUND},
    {Result::flash_error, "flash_error", EXIT_FLASH_ERROR},
    {Result::tool_too_old, "tool_too_old", EXIT_USAGE},
    // The board's own code: the run's is EXIT_STOPPED when Ctrl+C cut it short.
    {Result::stopped, "stopped", EXIT_FLASH_ERROR},
    {Result::package_refused, "package_refused", EXIT_PACKAGE_REFUSED},
    {Result::tool_missing, "tool_missing", EXIT_USAGE},
    {Result::usage, "usage", EXIT_USAGE},
    {Result::report_failed, "report_failed", EXIT_REPORT_FAILED},
};

constexpr const ResultInfo& result_info(Result result) { return RESULTS[static_cast<std::size_t>(result)]; }

constexpr bool results_in_order()
{
    for (std::size_t i = 0; i < std::size(RESULTS); ++i) {
        if (static_cast<std::size_t>(RESULTS[i].result) != i)
            return false;
    }
    return true;
}
static_assert(results_in_order() && std::size(RESULTS) == static_cast<std::size_t>(Result::report_failed) + 1);

inline QLatin1String result_name(Result result) { return QLatin1String(result_info(result).name); }
constexpr int result_exit_code(Result result) { return result_info(result).exit_code; }

}  // namespace halvorn
