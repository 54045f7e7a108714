// SPDX-License-Identifier: MIT
// Cuts a stream of text into lines at its line feeds, and a line longer than a limit into pieces
// of that size, in time linear in the text: the console's lines and the log panel's share it.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace halvorn {

class LineSplitter {
public:
    // A line of more than `limit` characters is cut after each `limit` of them (one fewer where a
    // character outside the BMP would be split).
    explicit LineSplitter(qsizetype limit) : _limit(limit) { }

    // Calls `take(run, ends)` for each run of `text` in order: a run is the next part of the current
    // line, without its line feed; `ends` says that the line, or its piece, ends after it. Only the
    // new text is looked at: the current line's length is all that is kept of it.
    template <typename Take> void feed(QStringView text, Take&& take)
    {
        qsizetype from = 0;
        while (from < text.size()) {
            bool ends = false;
            const qsizetype end = _next(text, from, ends);
            take(text.sliced(from, end - from), ends);
            from = end < text.size() && text[end] == QLatin1Char('\n') ? end + 1 : end;
        }
    }

    // Starts over, at the start of a line.
    void reset() { _current = 0; }

private:
    // Where the run of `text` starting at `from` ends, and whether its line or piece ends there.
    qsizetype _next(QStringView text, qsizetype from, bool& ends);

    qsizetype _limit;
    qsizetype _current = 0;
};

// The whole lines of a stream of text, without their line feeds, a line longer than LINE_LIMIT
// characters in pieces of that size: a flood without line feeds holds no more than one piece.
class WholeLines {
public:
    static constexpr qsizetype LINE_LIMIT = 16 * 1024;

    // The lines that `text` ends.
    QStringList feed(QStringView text);
    QStringList finish();  // the last, unterminated line, if any

private:
    LineSplitter _splitter{LINE_LIMIT};
    QString _partial;
};

}  // namespace halvorn
