#include "core/output_chunker.h"

#include "core/progress_scale.h"

#include <QList>

#include <algorithm>

namespace halvorn {

OutputChunker::OutputChunker(UiQueue& queue, bool read_percentages) : _queue(queue), _read_percentages(read_percentages)
{
    _buffer.reserve(2 * CHUNK_LIMIT);
}

void OutputChunker::feed(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        bool boundary = false;
        while (end < size && !boundary) {
            const QChar c = text[end];
            // A surrogate pair is one character and never split between chunks.
            end += (c.isHighSurrogate() && end + 1 < size && text[end + 1].isLowSurrogate()) ? 2 : 1;
            ++_code_points;
            boundary = c == QLatin1Char('\r') || c == QLatin1Char('\n') || _code_points >= CHUNK_LIMIT;
        }
        _buffer.append(text.mid(start, end - start));
        start = end;
        if (boundary)
            emit_chunk(_read_percentages);
    }
}

void OutputChunker::finish()
{
    if (!_buffer.isEmpty())
        emit_chunk(false);
}

void OutputChunker::emit_chunk(bool scan)
{
    // A copy of exactly the chunk's size for the message; the buffer keeps its capacity.
    QString chunk(_buffer.constData(), _buffer.size());
    chunk.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    _queue.put(UiMessageKind::log, std::move(chunk));
    if (scan) {
        for (const double p : percentages_in(_buffer))
            _queue.put_progress(write_progress(p));
    }
    _buffer.resize(0);
    _code_points = 0;
}

namespace {

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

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
