// SPDX-License-Identifier: MIT
#include "tests/reliability/raw_zip.h"

#include <QtEndian>

#include <array>

namespace halvorn::test {
namespace {

// Writes the value as 2 little-endian bytes, ZIP's byte order on any host; put32 and put64 do the
// same with 4 and 8 bytes.
void put16(QByteArray& out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

void put64(QByteArray& out, quint64 value)
{
    const quint64 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 8);
}

// Serves as the CRC's initial value and final XOR, and as the all-ones placeholder that sends a
// reader to the ZIP64 fields.
constexpr quint32 MAX32 = 0xFFFFFFFFu;
constexpr quint16 DOS_TIME = 0x6000;  // 12:00
constexpr quint16 DOS_DATE = 0x5A21;  // 2025-01-01

}  // namespace

quint32 crc32_of(const QByteArray& data)
{
    // Built once, on the first call. Entry i is byte i run through eight shift rounds of the
    // reflected CRC-32 polynomial.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starts at all ones, folds in each byte through the table by the low byte, and inverts at the
    // end. Example: empty data gives MAX32 ^ MAX32 = 0.
    quint32 crc = MAX32;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ MAX32;
}

RawEntry stored_entry(const QByteArray& name, const QByteArray& data)
{
    RawEntry entry;
    entry.name = name;
    entry.stored = data;
    // crc and size describe the uncompressed data, while stored holds the bytes as they sit in the
    // archive.
    entry.crc = crc32_of(data);
    entry.size = static_cast<quint64>(data.size());
    return entry;
}

RawEntry deflated_entry(const QByteArray& name, const QByteArray& data)
{
    RawEntry entry = stored_entry(name, data);
    // qCompress gives a 4-byte length, a 2-byte zlib header, raw deflate data and a 4-byte Adler-32.
    const QByteArray zlib = qCompress(data, 9);
    // Drops 6 bytes at the front and 4 at the end to leave the raw deflate stream that method 8
    // expects. For example, a 30-byte qCompress result leaves 20 bytes. crc and size stay those
    // set by stored_entry.
    entry.stored = zlib.mid(6, zlib.size() - 10);
    entry.method = 8;
    return entry;
}

QByteArray raw_zip(const QList<RawEntry>& entries, bool zip64_end, const QByteArray& prefix)
{
    QByteArray out = prefix;
    QByteArray central;
    for (const RawEntry& entry : entries) {
        // Measured in out, which already holds prefix, so the offsets count a self-extractor's
        // stub.
        const auto offset = static_cast<quint64>(out.size());
        const auto csize = static_cast<quint64>(entry.stored.size());
        // The "version needed" value is 45 for ZIP64 and 20 otherwise; the central record repeats
        // it.
        const quint16 needed = entry.zip64 ? 45 : 20;

        QByteArray local_extra;
        QByteArray central_extra;
        // The local extra field, with header ID 1, holds the uncompressed size and then the
        // compressed size, which is 16 bytes. The central one adds the local header's offset,
        // which makes 24 bytes.
        if (entry.zip64) {
            put16(local_extra, 0x0001);
            put16(local_extra, 16);
            put64(local_extra, entry.size);
            put64(local_extra, csize);
            put16(central_extra, 0x0001);
            put16(central_extra, 24);
            put64(central_extra, entry.size);
            put64(central_extra, csize);
            put64(central_extra, offset);
        }

        put32(out, 0x04034b50);
        put16(out, needed);
        put16(out, entry.flags);
        put16(out, entry.method);
        put16(out, DOS_TIME);
        put16(out, DOS_DATE);
        put32(out, entry.crc);
        // The compressed size comes before the uncompressed size. With zip64, both become MAX32
        // placeholders.
        put32(out, entry.zip64 ? MAX32 : static_cast<quint32>(csize));
        put32(out, entry.zip64 ? MAX32 : static_cast<quint32>(entry.size));
        put16(out, static_cast<quint16>(entry.name.size()));
        put16(out, static_cast<quint16>(local_extra.size()));
        out.append(entry.name);
        out.append(local_extra);
        out.append(entry.stored);

        // The central record repeats the local fields and adds made_by, the attributes and the
        // offset. It is collected apart from out and appended after all member data.
        put32(central, 0x02014b50);
        put16(central, entry.made_by);
        put16(central, needed);
        put16(central, entry.flags);
        put16(central, entry.method);
        put16(central, DOS_TIME);
        put16(central, DOS_DATE);
        put32(central, entry.crc);
        put32(central, entry.zip64 ? MAX32 : static_cast<quint32>(csize));
        put32(central, entry.zip64 ? MAX32 : static_cast<quint32>(entry.size));
        put16(central, static_cast<quint16>(entry.name.size()));
        put16(central, static_cast<quint16>(central_extra.size()));
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        // When made_by's high byte is 3, readers take the upper 16 bits as a Unix mode.
        put32(central, entry.external);
        put32(central, entry.zip64 ? MAX32 : static_cast<quint32>(offset));
        central.append(entry.name);
        central.append(central_extra);
    }

    // Taken before the central directory is appended, so it points at the directory's first byte.
    const auto central_offset = static_cast<quint64>(out.size());
    const auto count = static_cast<quint64>(entries.size());
    out.append(central);
    // The ZIP64 end record's size field, 44, counts the bytes after that field. The locator that
    // follows points back at record_offset and gives one disk in total.
    if (zip64_end) {
        const auto record_offset = static_cast<quint64>(out.size());
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, static_cast<quint64>(central.size()));
        put64(out, central_offset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record_offset);
        put32(out, 1);
    }
    // The classic end record is always written. With zip64_end, its counts, size and offset become
    // all-ones placeholders. Otherwise they are cut to 16 and 32 bits, so more than 65 535 members
    // needs zip64_end. The last field is the empty comment's length.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64_end ? 0xFFFF : static_cast<quint16>(count));
    put16(out, zip64_end ? 0xFFFF : static_cast<quint16>(count));
    put32(out, zip64_end ? MAX32 : static_cast<quint32>(central.size()));
    put32(out, zip64_end ? MAX32 : static_cast<quint32>(central_offset));
    put16(out, 0);
    return out;
}

}  // namespace halvorn::test
