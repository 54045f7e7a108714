// SPDX-License-Identifier: MIT
#include "core/line_splitter.h"

#include <utility>

namespace halvorn {

qsizetype LineSplitter::_next(QStringView text, qsizetype from, bool& ends)
{
    // The characters the current line may still take before a cut: a limit of 4 with 3 already
    // taken leaves room 1.
    const qsizetype room = _limit - _current;
    const qsizetype line_end = text.indexOf(QLatin1Char('\n'), from);
    const qsizetype stop = line_end < 0 ? text.size() : line_end;
    // The run fits: it ends its line only at a line feed; otherwise its length is added to the
    // current line's.
    if (stop - from <= room) {
        ends = line_end >= 0;
        _current = ends ? 0 : _current + (stop - from);
        return stop;
    }
    // Too long: the cut comes after room characters, e.g. from 0 with room 4 it comes at 4, or at
    // 3 when text[3] is a high surrogate.
    qsizetype cut = from + room;
    // A surrogate pair stays in one piece.
    if (cut > from && text[cut - 1].isHighSurrogate())
        --cut;
    ends = true;
    _current = 0;
    return cut;
}

QStringList WholeLines::feed(QStringView text)
{
    QStringList whole;
    _splitter.feed(text, [&](QStringView run, bool ends) {
        _partial += run;
        if (ends)
            whole.append(std::exchange(_partial, QString()));
    });
    return whole;
}

QStringList WholeLines::finish()
{
    QStringList rest;
    if (!_partial.isEmpty())
        rest.append(std::exchange(_partial, QString()));
    // The next feed starts a fresh line.
    _splitter.reset();
    return rest;
}

}  // namespace halvorn
