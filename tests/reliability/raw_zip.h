// SPDX-License-Identifier: MIT
// Writes ZIP archives byte by byte, so the tests can build what no well-behaved writer would:
// lying sizes and CRCs, encryption and compression flags, ZIP64 records, hostile names.
#pragma once

#include <QByteArray>
#include <QList>

namespace halvorn::test {

struct RawEntry {
    QByteArray name;  // stored as these bytes
    QByteArray stored;  // the member's bytes as they sit in the archive
    quint16 method = 0;  // 0 stored, 8 deflate, anything else as given
    quint16 flags = 0;  // general purpose bits: 1 encrypted, 0x800 name is UTF-8
    quint32 crc = 0;  // as declared
    quint64 size = 0;  // uncompressed size as declared
    bool zip64 = false;  // sizes and offset in a ZIP64 extra field
    quint16 made_by = 20;  // high byte 3 for Unix, so `external` holds a mode
    quint32 external = 0;  // external attributes
};

quint32 crc32_of(const QByteArray& data);

// A member whose bytes are stored, with honest size and CRC.
RawEntry stored_entry(const QByteArray& name, const QByteArray& data);
// A member deflated with zlib, with honest size and CRC.
RawEntry deflated_entry(const QByteArray& name, const QByteArray& data);

// The whole archive. With `zip64_end` the end of central directory is given by ZIP64 records,
// which is also what an archive of more than 65 535 members needs. `prefix` goes before the first
// member and the offsets count it, as in a self-extractor.
QByteArray raw_zip(const QList<RawEntry>& entries, bool zip64_end = false, const QByteArray& prefix = {});

}  // namespace halvorn::test
