#include "core/output_chunker.h"

#include <QRegularExpression>

#include <algorithm>

namespace halvorn {

OutputChunker::OutputChunker(UiQueue& queue, bool read_percentages)
    : _queue(queue), _read_percentages(read_percentages)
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
    QString chunk = _buffer;
    chunk.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    _queue.put(UiMessageKind::log, std::move(chunk));
    if (scan) {
        for (const double p : percentages_in(_buffer))
            _queue.put_progress(5.0 + p * 0.92);
    }
    _buffer.clear();
    _code_points = 0;
}

QList<double> percentages_in(QStringView text)
{
    QList<double> found;
    if (!text.contains(QLatin1Char('%')))
        return found;
    static const QRegularExpression number(QStringLiteral("[0-9]+(?:\\.[0-9]+)?%"));
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QStringView digits = match.capturedView(0).chopped(1);
        found.append(std::clamp(digits.toDouble(), 0.0, 100.0));
    }
    return found;
}

}  // namespace halvorn
