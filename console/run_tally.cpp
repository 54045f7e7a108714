// SPDX-License-Identifier: MIT
#include "console/run_tally.h"

#include <algorithm>
#include <utility>

namespace halvorn {

Result verdict_of(const Outcome& outcome, bool stopped)
{
    // A stop decides first, then a cause whose info names a result, and only then the outcome's
    // kind.
    if (stopped)
        return Result::stopped;
    // What esptool said went wrong decides over where it went wrong.
    if (const CauseInfo info = cause_info(outcome.cause); info.result)
        return *info.result;
    switch (outcome.kind) {
    case OutcomeKind::success:
        return Result::success;
    case OutcomeKind::device_not_found:
        return Result::device_not_found;
    case OutcomeKind::flash_error:
        // A flash error, and any kind not listed, comes out as a flash error.
        break;
    }
    return Result::flash_error;
}

Result verdict_of(const Refusal& refusal)
{
    // A missing zip and a bad package are both refused packages. A missing tool, and any problem
    // not listed, comes out as tool missing.
    switch (refusal.problem) {
    case StartProblem::zip_missing:
    case StartProblem::bad_package:
        return Result::package_refused;
    case StartProblem::port_missing:
        return Result::device_not_found;
    case StartProblem::tool_missing:
        break;
    }
    return Result::tool_missing;
}

void RunTally::add(Result verdict, const Outcome& outcome)
{
    const int code = result_exit_code(verdict);
    // The run's exit code is the highest of its boards' codes.
    _exit_code = std::max(_exit_code, code);
    if (code == EXIT_OK) {
        ++_passed;
        return;
    }
    ++_failed;
    // The first failure sets the cause and chip. A later failure that differs in either clears
    // both, and since later causes are then compared with none, a shared cause once lost is not
    // regained.
    if (!std::exchange(_cause_seen, true)) {
        _cause = outcome.cause;
        _chip = outcome.chip;
    } else if (outcome.cause != _cause || outcome.chip != _chip) {
        _cause = FailureCause::none;
        _chip.clear();
    }
}

void RunTally::report_failed()
{
    _report_failed = true;
    _exit_code = std::max(_exit_code, result_exit_code(Result::report_failed));
}

void RunTally::cut_short()
{
    _cut_short = true;
    // A cut-short run's code is EXIT_STOPPED, even when a board's code was higher.
    _exit_code = EXIT_STOPPED;
}

QString RunTally::result() const
{
    // A failed report names the run above everything else; after it, an exit code of EXIT_OK gives
    // success.
    if (_report_failed)
        return result_name(Result::report_failed);
    if (_exit_code == EXIT_OK)
        return result_name(Result::success);
    // The run's own names beside the boards' results: one failed board or more, or cut short.
    return _cut_short ? result_name(Result::stopped) : QStringLiteral("failed");
}

}  // namespace halvorn
