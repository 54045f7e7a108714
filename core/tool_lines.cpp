// SPDX-License-Identifier: MIT
#include "core/tool_lines.h"

#include <QRegularExpression>

namespace halvorn {

// Each reader looks at the line's start before its pattern does: a flood of lines passes them all.
std::optional<QString> mac_in(QStringView line)
{
    // A cheap prefix test skips most lines before the regular expression runs.
    if (!line.startsWith(QLatin1String("MAC:")))
        return std::nullopt;
    // "MAC:   7c:DF:a1:e0:5a:10" gives the address in the case it was printed in. "MAC:" followed
    // by no blank, or by text after the address, gives nothing.
    static const QRegularExpression form(QStringLiteral(R"(^MAC:\s+([0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5})\s*$)"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

std::optional<ChipLine> chip_in(QStringView line)
{
    if (!line.startsWith(QLatin1String("Chip ")))
        return std::nullopt;
    // The lazy chip group leaves "(revision v0.2)" to the optional group, so "Chip is ESP32-S3
    // (QFN56) (revision v0.2)" gives "ESP32-S3 (QFN56)" and "v0.2". A line without a revision puts
    // the whole rest in the chip.
    static const QRegularExpression form(
        QStringLiteral(R"(^Chip (?:type:|is)\s+(.*?)(?:\s+\(revision ([^()]*)\))?\s*$)"));
    const QRegularExpressionMatch match = form.match(line);
    // A bare "Chip type:" has an empty chip, so it gives nothing.
    if (!match.hasMatch() || match.capturedLength(1) == 0)
        return std::nullopt;
    return ChipLine{match.captured(1), match.captured(2)};
}

std::optional<QString> esptool_version_in(QStringView line)
{
    if (!line.startsWith(QLatin1String("esptool")))
        return std::nullopt;
    // "esptool.py v4.12.0" gives "4.12.0", and \S* keeps a suffix such as "-dev".
    static const QRegularExpression form(QStringLiteral(R"(^esptool(?:\.py)? v(\d+(?:\.\d+)*\S*)\s*$)"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

// "4.12.0" is true and "5.3.1" is false. "10.0" is false because its second character is not a
// dot.
bool is_before_esptool_5(const QString& version)
{
    // "4.12.0", "3.3.4-dev": a major version below 5, followed by its minor one.
    return version.size() >= 2 && version[0] >= QLatin1Char('0') && version[0] <= QLatin1Char('4') &&
        version[1] == QLatin1Char('.');
}

std::optional<qint64> bytes_done_in(QStringView line)
{
    if (!line.contains(QLatin1String(" bytes")))
        return std::nullopt;
    // The first "done/total bytes" anywhere in the line is used, so "Wrote 1024/4096 bytes" gives
    // 1024.
    static const QRegularExpression form(QStringLiteral(R"((\d+)/\d+ bytes)"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? std::optional<qint64>(match.captured(1).toLongLong()) : std::nullopt;
}

bool is_tool_progress(QStringView line)
{
    if (!line.startsWith(QLatin1String("Writing at 0x")))
        return false;
    // A hex address and a percentage such as "7%" or "7.0 %" are both required.
    static const QRegularExpression form(QStringLiteral(R"(^Writing at 0x[0-9A-Fa-f]+.*\d(?:\.\d+)? ?%)"));
    return form.match(line).hasMatch();
}

void ToolFactsReader::feed(QStringView text)
{
    while (!text.isEmpty()) {
        qsizetype end = 0;
        // Both '\n' and '\r' end a line, so "\r\n" also yields an empty line, in which read()
        // finds nothing.
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        const QStringView piece = text.first(end);
        if (!_too_long && _line.size() + piece.size() <= LINE_LIMIT)
            _line += piece;
        else {
            // Once past LINE_LIMIT, the rest of the line is dropped until its line end.
            _too_long = true;
            _line.clear();
        }
        // Text with no line end stays in `_line` until the next feed() or finish().
        if (end == text.size())
            return;
        // finish() also clears `_too_long`, so the next line starts afresh.
        finish();
        text = text.sliced(end + 1);
    }
}

void ToolFactsReader::finish()
{
    if (!_too_long)
        read(_line);
    _line.clear();
    _too_long = false;
}

void ToolFactsReader::read(QStringView line)
{
    // The three prefixes differ, so a line matches at most one reader.
    if (const auto mac = mac_in(line))
        _facts.mac = *mac;
    else if (auto chip = chip_in(line)) {
        _facts.chip = std::move(chip->chip);
        _facts.revision = std::move(chip->revision);
    } else if (auto version = esptool_version_in(line))
        _facts.esptool = std::move(*version);
}

}  // namespace halvorn
