// SPDX-License-Identifier: MIT
#include "core/utf8_stream.h"

namespace halvorn {
namespace {

// Length of the sequence that `lead` starts, or 0 when it can't start one.
int sequence_length(unsigned char lead)
{
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    return 0;
}

// Where an unfinished sequence at the end of `bytes` starts, or bytes.size() when there is none.
qsizetype unfinished_tail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back for its lead
        const int length = sequence_length(byte);
        return length > back ? size - back : size;
    }
    return size;
}

}  // namespace

QString Utf8StreamDecoder::decode(QByteArrayView bytes)
{
    if (_pending.isEmpty()) {
        const qsizetype cut = unfinished_tail(bytes);
        _pending = bytes.sliced(cut).toByteArray();
        return QString::fromUtf8(bytes.first(cut));
    }
    QByteArray joined = _pending;
    joined.append(bytes);
    const qsizetype cut = unfinished_tail(joined);
    _pending = joined.mid(cut);
    joined.truncate(cut);
    return QString::fromUtf8(joined);
}

QString Utf8StreamDecoder::finish()
{
    // What is pending is always the start of one sequence that never got its end: one character.
    const bool unfinished = !_pending.isEmpty();
    _pending.clear();
    return unfinished ? QString(QChar::ReplacementCharacter) : QString();
}

}  // namespace halvorn
