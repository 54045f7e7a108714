// SPDX-License-Identifier: MIT
#include "core/failure_cause.h"

#include "core/tool_lines.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace halvorn {
namespace {

struct CausePattern {
    FailureCause cause;
    // A regular expression over one line of esptool's output; its first group, if it has one, is
    // what the cause names.
    const char* pattern;
};

// In the order they are tried, after esptool's version (one before 5 decides first): the first row
// matching any line decides. pySerial's own line
// after "Could not open PORT, the port is busy or doesn't exist." says which of the three it is;
// on Windows its text is in the system's language, so there the error numbers decide
// (ERROR_ACCESS_DENIED 5, ERROR_FILE_NOT_FOUND 2); esptool's "Hint:" lines say the same in English.
constexpr CausePattern PATTERNS[] = {
    // esptool 4 and before name themselves "esptool.py vX.Y.Z" on their first line, unless they
    // refuse the command line first: they know only the underscore spellings.
    {FailureCause::tool_too_old, R"(^[\w.-]+: error: .*invalid choice: '[^']*-)"},
    // "This chip is ESP32, not ESP32-S3. Wrong chip argument?" (esptool 4: no comma, "--chip").
    {FailureCause::wrong_chip, R"(This chip is ([\w-]+),? not [\w-]+\. Wrong)"},
    {FailureCause::port_busy, R"(could not open port .*PermissionError\(13, .*, None, 5\))"},
    {FailureCause::port_busy, R"(Could not exclusively lock port)"},
    {FailureCause::port_busy, R"(\[Errno 16\] could not open port)"},  // EBUSY
    {FailureCause::port_busy, R"(^Hint: Check if the port is not used by another task)"},
    {FailureCause::port_denied, R"(\[Errno 13\] could not open port)"},  // EACCES
    {FailureCause::port_denied, R"(^Hint: Try to add user into dialout)"},
    {FailureCause::port_missing, R"(\[Errno 2\] could not open port)"},  // ENOENT
    {FailureCause::port_missing, R"(could not open port .*FileNotFoundError\(2, .*, None, 2\))"},
    {FailureCause::port_missing, R"(^Hint: Check if the port is correct and ESP connected)"},
    // "A serial exception error occurred: read failed: socket disconnected" and its kin: pySerial
    // lost the port while esptool talked to the chip.
    {FailureCause::connection_lost, R"(^A serial exception error occurred:)"},
    // "Failed to connect to ESP32-S3: No serial data received." (or a wrong boot mode, noise ...).
    {FailureCause::no_answer, R"(^A fatal error occurred: Failed to connect to )"},
};

// The patterns in the order of PATTERNS, compiled when a tool's output is first looked at, not as
// the program starts: the window has no use for them before its first flash, and PCRE2's JIT takes
// a few milliseconds. Matching a compiled pattern only reads it, so the jobs of several boards share
// them; C++ makes the first of several jobs compile them and the others wait for it.
const QList<QRegularExpression>& compiled_patterns()
{
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> compiled;
        for (const CausePattern& row : PATTERNS) {
            QRegularExpression pattern(QLatin1String(row.pattern));
            Q_ASSERT_X(pattern.isValid(), "compiled_patterns", row.pattern);
            pattern.optimize();
            compiled.append(pattern);
        }
        return compiled;
    }();
    return patterns;
}

// Where the first line break (a line feed or a carriage return) of `text` is, or -1.
qsizetype first_line_break(QStringView text)
{
    const auto found = std::find_if(text.begin(), text.end(),
                                    [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); });
    return found == text.end() ? -1 : found - text.begin();
}

}  // namespace

CauseInfo cause_info(FailureCause cause)
{
    // No default: a new cause is a compile-time decision of its name, its verdict and its texts.
    switch (cause) {
    case FailureCause::none:
        return {"", std::nullopt, nullptr, nullptr, nullptr, CauseNames::nothing};
    case FailureCause::tool_too_old:
        return {"tool_too_old",
                Result::tool_too_old,
                "cause_tool_too_old",
                "cause_tool_too_old_unknown",
                "cause_tool_too_old_title",
                CauseNames::version};
    case FailureCause::port_busy:
        return {"port_busy", Result::device_not_found, "cause_port_busy", nullptr, nullptr, CauseNames::nothing};
    case FailureCause::port_denied:
        return {"port_denied", Result::device_not_found, "cause_port_denied", nullptr, nullptr, CauseNames::nothing};
    case FailureCause::port_missing:
        return {"port_missing", Result::device_not_found, "cause_port_missing", nullptr, nullptr, CauseNames::nothing};
    case FailureCause::wrong_chip:
        return {"wrong_chip", Result::device_not_found, "cause_wrong_chip", nullptr, nullptr, CauseNames::chip};
    case FailureCause::no_answer:
        // The plain "not detected" text was written for a board that does not answer, and says what to do.
        return {"no_answer", Result::device_not_found, "device_not_found", nullptr, nullptr, CauseNames::nothing};
    case FailureCause::connection_lost:
        return {"connection_lost", Result::flash_error, "cause_connection_lost", nullptr, nullptr, CauseNames::nothing};
    }
    Q_UNREACHABLE();
    return {};
}

QString cause_name(FailureCause cause) { return QLatin1String(cause_info(cause).name); }

ToolFailure failure_in(QStringView output)
{
    QList<QStringView> lines;
    for (qsizetype end = first_line_break(output); end >= 0; end = first_line_break(output)) {
        lines.append(output.left(end));
        output = output.sliced(end + 1);
    }
    lines.append(output);
    for (const QStringView line : lines) {
        if (const std::optional<QString> version = esptool_version_in(line); version && is_before_esptool_5(*version))
            return {FailureCause::tool_too_old, *version};
    }
    const QList<QRegularExpression>& patterns = compiled_patterns();
    for (qsizetype i = 0; i < patterns.size(); ++i) {
        const QRegularExpression& pattern = patterns[i];
        for (const QStringView line : lines) {
            const QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                return {PATTERNS[i].cause, match.captured(1)};
        }
    }
    return {};
}

void ToolOutputTail::feed(QStringView text)
{
    if (!_first_line_done) {
        const qsizetype end = first_line_break(text);
        _first_line += text.left(std::min(end >= 0 ? end : text.size(), KEPT - _first_line.size()));
        _first_line_done = end >= 0 || _first_line.size() >= KEPT;
    }
    if (_tail.size() + text.size() <= 2 * KEPT) {
        _tail += text;
        return;
    }
    // The last KEPT characters of the tail and the text, without making the two first: a read is
    // often larger than the tail.
    if (text.size() >= KEPT) {
        _tail = text.last(KEPT).toString();
    } else {
        _tail.remove(0, _tail.size() - (KEPT - text.size()));
        _tail += text;
    }
    _cut = true;
}

QString ToolOutputTail::text() const
{
    if (!_cut)
        return _tail;
    // The tail starts inside a line, whose start went with the cut: the line is not read.
    const qsizetype first_end = first_line_break(_tail);
    return _first_line + QLatin1Char('\n') + (first_end >= 0 ? _tail.mid(first_end + 1) : QString());
}

}  // namespace halvorn
