// SPDX-License-Identifier: MIT
#include "ports/port_rules.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace halvorn {

namespace {

const QString LABEL_SEPARATOR = QStringLiteral(" \u2014 ");  // blank, em dash, blank
const QString LIKELY_MARKER = QStringLiteral(" \u2605");  // blank, black star

// Only the order of these values matters to sorting; RANK_OTHER sorts after the others.
constexpr int RANK_ESPRESSIF_VID = 0;
constexpr int RANK_ESPRESSIF_NAMED = 1;
constexpr int RANK_USB_BRIDGE = 2;
constexpr int RANK_OTHER = 5;

bool is_filled(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// Matching in rank_of ignores case because the joined text is lower-cased. Absent or empty fields
// are skipped, so a port with none yields empty text and can rank only by vendor id.
QString joined_names(const PortRecord& port)
{
    QStringList parts;
    for (const auto* field : {&port.description, &port.manufacturer, &port.product}) {
        if (is_filled(*field))
            parts.append(**field);
    }
    return parts.join(QLatin1Char(' ')).toLower();
}

// Plain substring matching: "ch340" also matches "ch340g", and "esp32" matches "esp32-s3".
bool contains_any(const QString& text, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.contains(QLatin1String(word)); });
}

// Checks run from strongest to weakest evidence. The vendor id wins even with no names, and a name
// holding both "esp32" and "cp210" gets rank 1.
int rank_of(const PortRecord& port)
{
    if (port.vid == ESPRESSIF_VID)
        return RANK_ESPRESSIF_VID;
    const QString names = joined_names(port);
    if (contains_any(names, {"espressif", "esp32"}))
        return RANK_ESPRESSIF_NAMED;
    if (contains_any(names, {"usb jtag", "usb serial", "cp210", "ch340"}))
        return RANK_USB_BRIDGE;
    return RANK_OTHER;
}

// Device names are ordered by Unicode code points. QString's own ordering compares UTF-16 units,
// which would put a character beyond U+FFFF before one in U+E000..U+FFFF.
bool precedes_by_code_points(const QString& a, const QString& b)
{
    // UCS-4 gives one value per code point, so a surrogate pair compares as a single value above
    // 0xFFFF.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

}  // namespace

std::pair<int, QString> _port_priority(const PortRecord& port) { return {rank_of(port), port.device}; }

bool is_espressif(const PortRecord& port) { return rank_of(port) <= RANK_ESPRESSIF_NAMED; }

bool has_espressif_vid(const PortRecord& port) { return rank_of(port) == RANK_ESPRESSIF_VID; }

QString display_text(const PortRecord& port)
{
    // Without a description the marker follows the device directly, so device_from_text must
    // remove it, not only cut at the separator.
    const QString marker = is_espressif(port) ? LIKELY_MARKER : QString();
    if (is_filled(port.description))
        return port.device + LABEL_SEPARATOR + *port.description + marker;
    return port.device + marker;
}

QList<PortEntry> rank_ports(const QList<PortRecord>& ports)
{
    struct Keyed {
        std::pair<int, QString> key;
        const PortRecord* port;
    };
    // Keys are computed once per port rather than in every comparison. The list holds pointers
    // into `ports`, which stays alive for the whole call.
    QList<Keyed> keyed;
    keyed.reserve(ports.size());
    for (const PortRecord& port : ports)
        keyed.append({_port_priority(port), &port});

    // Ties on rank fall to device names compared character by character: "COM10" precedes "COM3"
    // because '1' < '3'. The stable sort keeps listing order for fully equal keys.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key.first != b.key.first)
            return a.key.first < b.key.first;
        return precedes_by_code_points(a.key.second, b.key.second);
    });

    QList<PortEntry> entries;
    entries.reserve(keyed.size());
    for (const Keyed& item : keyed)
        entries.append({item.port->device, display_text(*item.port), *item.port});
    return entries;
}

QString choose_entry(const QList<PortEntry>& entries, const QString& previous_device)
{
    if (entries.isEmpty())
        return {};
    // An empty previous device never matches, even an entry whose device is empty; the first entry
    // is the fallback.
    if (!previous_device.isEmpty()) {
        for (const PortEntry& entry : entries) {
            if (entry.device == previous_device)
                return entry.display;
        }
    }
    return entries.first().display;
}

QString device_from_text(const QString& chooser_text)
{
    const QString text = chooser_text.trimmed();
    if (text.isEmpty())
        return {};
    // The device name never holds the separator, but a description may; so only the first one counts.
    const qsizetype separator = text.indexOf(LABEL_SEPARATOR);
    // "COM3 — CP2102 ★" is cut at its first separator into "COM3". Without a description, "COM3 ★"
    // loses its marker through remove, and trimming drops any blank left around the device.
    QString device = separator < 0 ? text : text.left(separator);
    return device.remove(LIKELY_MARKER).trimmed();
}

}  // namespace halvorn
