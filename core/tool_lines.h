// SPDX-License-Identifier: MIT
// What esptool's lines say, read in one place: its version, the chip and the MAC address its chip
// check prints, and its write's progress. The flash job reads the facts and sends them on with its
// messages, the failure causes read the version; no front end matches esptool's words itself.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace halvorn {

// The MAC address in one line of esptool's chip check ("MAC:   7c:df:a1:e0:5a:10"), as printed.
std::optional<QString> mac_in(QStringView line);

// The chip and its revision as esptool's chip check prints them: esptool 5's "Chip type:  ESP32-S3
// (QFN56) (revision v0.2)", esptool 4's "Chip is ESP32-S3 (QFN56) (revision v0.2)".
struct ChipLine {
    QString chip;  // "ESP32-S3 (QFN56)"
    QString revision;  // "v0.2", empty when the line gives none
};
std::optional<ChipLine> chip_in(QStringView line);
// esptool's version in the first line of its every run: "esptool v5.3.1", "esptool.py v4.12.0".
std::optional<QString> esptool_version_in(QStringView line);
// Whether a version esptool gave is one before 5, which does not know the program's command line.
bool is_before_esptool_5(const QString& version);
// The "done/total bytes" of one of esptool's write progress lines.
std::optional<qint64> bytes_done_in(QStringView line);
// A line of esptool's own write progress ("Writing at 0x00010000 [==>  ] 7.0% ...").
bool is_tool_progress(QStringView line);

// What the tool's runs of one job told about the board and the tool, each as printed; empty what
// none told.
struct ToolFacts {
    QString mac;
    QString chip;  // "ESP32-S3 (QFN56)"
    QString revision;  // "v0.2"
    QString esptool;  // esptool's version: "5.3.1"

    bool operator==(const ToolFacts& other) const
    {
        return mac == other.mac && chip == other.chip && revision == other.revision && esptool == other.esptool;
    }
};

// Reads the facts from a run's output as it comes, in pieces cut anywhere; a fact printed again
// (by the next run) replaces the one before.
class ToolFactsReader {
public:
    // Longer lines hold none of the facts and are passed over whole.
    static constexpr qsizetype LINE_LIMIT = 512;

    explicit ToolFactsReader(ToolFacts& facts) : _facts(facts) { }
    void feed(QStringView text);
    // The last line, without a line end of its own.
    void finish();

private:
    void read(QStringView line);

    ToolFacts& _facts;
    QString _line;
    bool _too_long = false;  // the line under way is past LINE_LIMIT
};

}  // namespace halvorn
