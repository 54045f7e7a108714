// Copies of many short texts, each a QString of its own, made without an allocation each: the log
// chunks of a tool's output, which the job makes by the hundred thousand and a reader on another
// thread frees in bursts. Allocated one by one, each would cost the job a malloc of memory the
// reader has just given back, and the heap returned to the system and taken back again page by page.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <deque>

namespace halvorn {

class StringBlocks {
public:
    static constexpr qsizetype BLOCK = 8192;  // characters, the terminating nulls of the copies in it included
    // Blocks kept for use again: 2 MB, more than the log chunks of a job's queue held at its limit.
    static constexpr std::size_t KEPT_BLOCKS = 128;

    // A copy of `text`, null-terminated as every QString. It shares one allocation, a block, with
    // the copies made before and after it, through Qt's own implicit sharing: a change to any of
    // them copies it out first. A block whose copies have all gone is used again; the blocks go
    // when this object and the last of their copies have, and the oldest still held by a copy when
    // more than KEPT_BLOCKS are. A text that does not fit in a block gets an allocation of its own.
    QString copy(QStringView text);

private:
    // The blocks kept, oldest first, the one being filled last; a block held by no copy is the only
    // owner of its allocation, and its contents are raw.
    std::deque<QString> _blocks;
    qsizetype _used = BLOCK;  // characters of the last block taken by copies
};

}  // namespace halvorn
