// SPDX-License-Identifier: MIT
// Cuts the tool's decoded output into log chunks and reads write percentages from them.
#pragma once

#include "core/ui_message.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace halvorn {

class OutputChunker {
public:
    static constexpr int CHUNK_LIMIT = 160;  // code points

    // With `read_percentages` (the write phase) each chunk's "N%" / "N.N%" become progress messages.
    OutputChunker(UiQueue& queue, bool read_percentages);

    // A chunk goes out at every carriage return or line feed, and once it holds CHUNK_LIMIT code
    // points; carriage returns become line feeds in the log. The messages of a piece are put when
    // it has been read.
    void feed(QStringView text);

    // The rest after the end of output, as one more log chunk, not read for percentages.
    void finish();

private:
    void emit_chunk(bool scan);

    UiQueue& _queue;
    bool _read_percentages;
    QString _buffer;
    int _code_points = 0;
    std::vector<UiMessage> _out;  // the messages of one feed, put at its end with one lock
};

// Each number directly followed by "%" in `text`, left to right, clamped to 0..100.
QList<double> percentages_in(QStringView text);

}  // namespace halvorn
