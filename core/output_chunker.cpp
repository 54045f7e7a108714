// SPDX-License-Identifier: MIT
#include "core/output_chunker.h"

#include "core/progress_scale.h"

#include <QList>

#include <algorithm>

namespace halvorn {

OutputChunker::OutputChunker(UiQueue& queue, bool read_percentages) : _queue(queue), _read_percentages(read_percentages)
{
    _buffer.reserve(2 * CHUNK_LIMIT);
}

namespace {

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A line end, which ends a chunk, or half of a surrogate pair, which counts with its other half.
bool needs_a_look(char16_t c) { return c == u'\n' || c == u'\r' || (c & 0xF800) == 0xD800; }

// How far from `start` the units of `chars` are all plain characters (none that needs a look),
// looked at eight at a time, up to `limit`: at most `limit`, in steps of eight.
qsizetype plain_run(const char16_t* chars, qsizetype start, qsizetype limit)
{
    qsizetype end = start;
    while (end + 8 <= limit) {
        bool any = false;
        for (int i = 0; i < 8; ++i)
            any |= needs_a_look(chars[end + i]);
        if (any)
            break;
        end += 8;
    }
    return end;
}

}  // namespace

void OutputChunker::feed(QStringView text)
{
    const char16_t* const chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start < size) {
        // Plain characters short of the chunk's last one go by in runs; the rest one by one.
        qsizetype end = plain_run(chars, start, std::min(size, start + (CHUNK_LIMIT - 1 - _code_points)));
        _code_points += int(end - start);
        bool boundary = false;
        while (end < size && !boundary) {
            const char16_t c = chars[end++];
            // A surrogate pair is one character and never split between chunks.
            if (QChar::isHighSurrogate(c) && end < size && QChar::isLowSurrogate(chars[end]))
                ++end;
            boundary = ++_code_points >= CHUNK_LIMIT || c == u'\n' || c == u'\r';
        }
        _buffer.append(text.sliced(start, end - start));
        start = end;
        if (boundary)
            emit_chunk(_read_percentages);
    }
    _queue.put_all(_out);
}

void OutputChunker::finish()
{
    if (!_buffer.isEmpty())
        emit_chunk(false);
    _queue.put_all(_out);
}

void OutputChunker::emit_chunk(bool scan)
{
    // Carriage returns become line feeds in place, which changes no percentage. The message gets a
    // copy of its own, just its size, and the buffer keeps its capacity for the next chunk.
    _buffer.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    _out.push_back(UiMessage{UiMessageKind::log, QString(_buffer.constData(), _buffer.size())});
    if (scan) {
        for (const double p : percentages_in(_buffer))
            _out.push_back(UiMessage{UiMessageKind::progress, {}, write_progress(p)});
    }
    _buffer.resize(0);
    _code_points = 0;
}

QList<double> percentages_in(QStringView text)
{
    // Each match of [0-9]+(?:\.[0-9]+)?% ends at a "%", and no match can reach past a "%", so the
    // leftmost matches are found from each "%" backwards: its digits, then "." and digits if they
    // are there. For "1.2.3%" that is "2.3", as a left-to-right search finds it.
    QList<double> found;
    for (qsizetype percent = text.indexOf(QLatin1Char('%')); percent >= 0;
         percent = text.indexOf(QLatin1Char('%'), percent + 1)) {
        qsizetype start = percent;
        while (start > 0 && is_digit(text[start - 1]))
            --start;
        if (start == percent)
            continue;
        if (start >= 2 && text[start - 1] == QLatin1Char('.') && is_digit(text[start - 2])) {
            start -= 2;
            while (start > 0 && is_digit(text[start - 1]))
                --start;
        }
        found.append(std::clamp(text.sliced(start, percent - start).toDouble(), 0.0, 100.0));
    }
    return found;
}

}  // namespace halvorn
