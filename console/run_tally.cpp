#include "console/run_tally.h"

#include "core/exit_codes.h"

#include <algorithm>
#include <utility>

namespace halvorn {

Verdict verdict_of(const Outcome& outcome, bool stopped)
{
    if (stopped)
        return {"stopped", EXIT_FLASH_ERROR};
    // What esptool said went wrong decides over where it went wrong.
    if (const CauseInfo info = cause_info(outcome.cause); info.result)
        return {info.result, info.exit_code};
    switch (outcome.kind) {
    case OutcomeKind::success:
        return {"success", EXIT_OK};
    case OutcomeKind::device_not_found:
        return {"device_not_found", EXIT_DEVICE_NOT_FOUND};
    case OutcomeKind::flash_error:
        break;
    }
    return {"flash_error", EXIT_FLASH_ERROR};
}

Verdict verdict_of(const Refusal& refusal)
{
    switch (refusal.problem) {
    case StartProblem::zip_missing:
    case StartProblem::bad_package:
        return {"package_refused", EXIT_PACKAGE_REFUSED};
    case StartProblem::port_missing:
        return {"device_not_found", EXIT_DEVICE_NOT_FOUND};
    case StartProblem::tool_missing:
        break;
    }
    return {"tool_missing", EXIT_USAGE};
}

void RunTally::add(const Verdict& verdict, const Outcome& outcome)
{
    _exit_code = std::max(_exit_code, verdict.code);
    if (verdict.code == EXIT_OK) {
        ++_passed;
        return;
    }
    ++_failed;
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
    _exit_code = std::max<int>(_exit_code, EXIT_REPORT_FAILED);
}

void RunTally::cut_short()
{
    _cut_short = true;
    _exit_code = EXIT_STOPPED;
}

QString RunTally::result() const
{
    if (_report_failed)
        return QStringLiteral("report_failed");
    if (_exit_code == EXIT_OK)
        return QStringLiteral("success");
    return _cut_short ? QStringLiteral("stopped") : QStringLiteral("failed");
}

}  // namespace halvorn
