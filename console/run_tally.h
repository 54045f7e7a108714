// SPDX-License-Identifier: MIT
// What a console run comes to: each board's verdict (its result, by core/exit_codes' table), the counts
// of passed and failed boards, the cause all failed boards share, and the run's exit code.
#pragma once

#include "console/board_report.h"
#include "core/exit_codes.h"
#include "core/failure_cause.h"
#include "core/flash_checks.h"

#include <QString>

namespace halvorn {

// A board's end: stopped, else what esptool said went wrong, else where it went wrong.
Result verdict_of(const Outcome& outcome, bool stopped);
Result verdict_of(const Refusal& refusal);

// How a board ended, for the tally, its line, its JSON object, the report and the summary.
struct BoardEnd {
    BoardRecord record;
    Result verdict;
    Outcome outcome;
    bool stopped = false;  // before its end, by a stop
};

class RunTally {
public:
    // A board that ended with `verdict` and `outcome`.
    void add(Result verdict, const Outcome& outcome);
    // The report could not be written: no board is started any more.
    void report_failed();
    // The run ends with boards stopped before their end (not a production line stopped: that is
    // its usual end, judged by the boards it flashed).
    void cut_short();

    int passed() const { return _passed; }
    int failed() const { return _failed; }
    int exit_code() const { return _exit_code; }
    bool has_report_failed() const { return _report_failed; }
    // The cause every failed board shares, and the chip it names; none once two of them differ.
    FailureCause shared_cause() const { return _cause; }
    const QString& shared_chip() const { return _chip; }
    // The run's result by name: "success", "failed", "stopped" or "report_failed".
    QString result() const;

private:
    int _passed = 0;
    int _failed = 0;
    int _exit_code = 0;
    bool _report_failed = false;
    bool _cut_short = false;
    bool _cause_seen = false;
    FailureCause _cause = FailureCause::none;
    QString _chip;
};

}  // namespace halvorn
