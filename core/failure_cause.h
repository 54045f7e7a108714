// SPDX-License-Identifier: MIT
// Why esptool failed, as its own output says it: one table of patterns over the lines it printed
// (its version read as core/tool_lines reads it), so that no front end parses esptool's words itself.
#pragma once

#include "core/exit_codes.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace halvorn {

// Each one listed in FAILURE_CAUSES and told in cause_info().
enum class FailureCause {
    none,  // esptool said nothing the table knows
    tool_too_old,  // an esptool before 5, which does not know the program's command line
    port_busy,  // another program holds the port
    port_denied,  // the user may not open the port (Linux: not in the dialout group)
    port_missing,  // no such port (the board was unplugged)
    wrong_chip,  // another chip answered
    no_answer,  // nothing answered: no board, or not in its bootloader
    connection_lost,  // the connection broke while esptool talked to the chip
};

// Every cause, in the enum's order: what a test walks to reach each cause's texts.
inline constexpr FailureCause FAILURE_CAUSES[] = {
    FailureCause::none,         FailureCause::tool_too_old, FailureCause::port_busy, FailureCause::port_denied,
    FailureCause::port_missing, FailureCause::wrong_chip,   FailureCause::no_answer, FailureCause::connection_lost,
};

// What ToolFailure::named holds for a cause.
enum class CauseNames { nothing, chip, version };

// How every front end tells a cause, one row a cause: a new cause is a row here or the build fails.
struct CauseInfo {
    const char* name;  // as scripts read it: "port_busy"; empty for none
    // The result of a board that failed of it, whatever the step it failed in: an esptool too old
    // is the tool's fault wherever it shows, a lost connection a flash error even in the chip
    // check. None for none: then where it failed decides.
    std::optional<Result> result;
    const char* text_key;  // its text, with what to do; null for none
    const char* unnamed_text_key;  // its text when the failure names nothing; null: text_key's
    const char* title_key;  // its box's own title; null: the title of the step that failed
    CauseNames names;
};
CauseInfo cause_info(FailureCause cause);

// The cause's name as scripts read it: "port_busy", ...; empty for none.
QString cause_name(FailureCause cause);

struct ToolFailure {
    FailureCause cause = FailureCause::none;
    // What the cause names: for wrong_chip the chip that answered ("ESP32"), for tool_too_old the
    // version esptool gave ("4.12.0") or empty when it gave none; empty otherwise.
    QString named;
    QString port = {};  // the port esptool was given, for the texts that name it; the job sets it

    bool operator==(const ToolFailure& other) const
    {
        return cause == other.cause && named == other.named && port == other.port;
    }
};

// What the output of a failed esptool run says went wrong: the first row of the table, in the
// table's order, that matches one of the output's lines (cut at line feeds and carriage returns).
ToolFailure failure_in(QStringView output);

// Keeps what failure_in needs of a run's output as it comes, in pieces cut anywhere: the first
// line, which holds esptool's version, and the last few kilobytes, where its verdict stands.
class ToolOutputTail {
public:
    static constexpr qsizetype KEPT = 16 * 1024;  // characters: at least of the tail, at most of the first line

    void feed(QStringView text);
    // The first line and the tail, the part of a line cut off at the tail's start left out.
    QString text() const;

private:
    QString _first_line;
    bool _first_line_done = false;
    QString _tail;
    bool _cut = false;  // the tail no longer starts where the output did
};

}  // namespace halvorn
