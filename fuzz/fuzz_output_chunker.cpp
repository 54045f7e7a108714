// SPDX-License-Identifier: MIT
// The tool's output path without the process: bytes cut into reads at points the input picks,
// decoded by Utf8StreamDecoder and chunked by OutputChunker, in either phase. The log must be the
// bytes as if read in one piece, in chunks of at most 160 code points that end at a line end
// unless full or last, never splitting a surrogate pair; progress only while writing, 5 to 97.
// percentages_in, which scans backwards from each "%", finds what the regular expression it
// replaced finds, in the same order.
//
// Input: one byte of settings (bit 0: the write phase; bits 1-7: read size seed), then the output.
#include "core/output_chunker.h"
#include "core/utf8_stream.h"
#include "fuzz/fuzz_check.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using namespace halvorn;

namespace {

qsizetype code_points(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        count += (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) ? 0 : 1;
    return count;
}

// The numbers percentages_in reads, as the regular expression it stands for finds them.
QList<double> percentages_by_expression(const QString& text)
{
    static const QRegularExpression percentage(QStringLiteral("([0-9]+(?:\\.[0-9]+)?)%"));
    QList<double> found;
    for (QRegularExpressionMatchIterator it = percentage.globalMatch(text); it.hasNext();)
        found.append(std::clamp(it.next().captured(1).toDouble(), 0.0, 100.0));
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool writing = data[0] & 1;
    const unsigned seed = data[0] >> 1;
    const QByteArrayView output(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    UiQueue queue;
    OutputChunker chunker(queue, writing);
    Utf8StreamDecoder decoder;
    cut_into_reads(output, seed, 7, [&](QByteArrayView read) { chunker.feed(decoder.decode(read)); });
    chunker.feed(decoder.finish());
    chunker.finish();

    Utf8StreamDecoder whole;
    QString expected = whole.decode(output);
    expected += whole.finish();
    expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FUZZ_CHECK(percentages_in(expected) == percentages_by_expression(expected));

    QString log;
    QStringList chunks;
    while (auto message = queue.try_take()) {
        if (message->kind == UiMessageKind::progress) {
            FUZZ_CHECK(writing);
            FUZZ_CHECK(message->number >= 5.0 && message->number <= 97.0);
            continue;
        }
        FUZZ_CHECK(message->kind == UiMessageKind::log);
        FUZZ_CHECK(!message->text.isEmpty());
        chunks.append(message->text);
        log += message->text;
    }
    FUZZ_CHECK(log == expected);
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QString& chunk = chunks[i];
        const qsizetype points = code_points(chunk);
        FUZZ_CHECK(points <= OutputChunker::CHUNK_LIMIT);
        FUZZ_CHECK(!chunk.chopped(1).contains(QLatin1Char('\n')));
        FUZZ_CHECK(!chunk.back().isHighSurrogate() && !chunk.front().isLowSurrogate());
        if (i + 1 < chunks.size())
            FUZZ_CHECK(chunk.endsWith(QLatin1Char('\n')) || points == OutputChunker::CHUNK_LIMIT);
    }
    return 0;
}
