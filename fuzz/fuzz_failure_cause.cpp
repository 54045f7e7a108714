// SPDX-License-Identifier: MIT
// Why esptool failed, read from output cut into reads at points the input picks: ToolOutputTail
// keeps what failure_in needs whatever the cuts, and failure_in finds in the pieces what it finds
// in the whole. A cause names something only where it has something to name.
//
// Input: one byte, the read size seed; then the output.
#include "core/failure_cause.h"
#include "core/utf8_stream.h"
#include "fuzz/fuzz_check.h"

using namespace halvorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView output(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    ToolOutputTail tail;
    Utf8StreamDecoder decoder;
    cut_into_reads(output, data[0], 13, [&](QByteArrayView read) { tail.feed(decoder.decode(read)); });
    tail.feed(decoder.finish());

    Utf8StreamDecoder whole_decoder;
    QString whole = whole_decoder.decode(output);
    whole += whole_decoder.finish();
    const ToolFailure found = failure_in(whole);
    if (whole.size() <= 2 * ToolOutputTail::KEPT) {
        FUZZ_CHECK(tail.text() == whole);
    } else {
        FUZZ_CHECK(tail.text().size() <= 3 * ToolOutputTail::KEPT + 1);
    }
    FUZZ_CHECK(failure_in(tail.text()) == found || whole.size() > 2 * ToolOutputTail::KEPT);
    FUZZ_CHECK(found.named.isEmpty() || found.cause == FailureCause::wrong_chip ||
               found.cause == FailureCause::tool_too_old);
    FUZZ_CHECK(found.port.isEmpty());
    FUZZ_CHECK((found.cause == FailureCause::none) == cause_name(found.cause).isEmpty());
    return 0;
}
