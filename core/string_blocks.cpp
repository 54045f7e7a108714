#include "core/string_blocks.h"

#include <algorithm>

namespace halvorn {

QString StringBlocks::copy(QStringView text)
{
    const qsizetype size = text.size();
    if (size == 0 || size >= BLOCK)
        return text.toString();
    if (_used + size + 1 > BLOCK) {
        // The copies go in about the order they were made: the oldest block is the first to be free.
        // Read with acquire: its last copy's release of the block, on whatever thread, happens
        // before our writes to it.
        if (!_blocks.empty() && _blocks.front().data_ptr().d_ptr()->ref_.loadAcquire() == 1) {
            _blocks.push_back(std::move(_blocks.front()));
            _blocks.pop_front();
        } else {
            // A block some copy keeps for long (a reader that keeps a line) does not hold the rest.
            if (_blocks.size() >= KEPT_BLOCKS)
                _blocks.pop_front();
            _blocks.emplace_back(BLOCK, Qt::Uninitialized);
        }
        _used = 0;
    }
    // Written without QString's own interface, which would copy a shared block out: the characters
    // past those of the copies made so far belong to no copy yet.
    QString::DataPointer& block = _blocks.back().data_ptr();
    char16_t* const at = block.data() + _used;
    std::copy(text.utf16(), text.utf16() + size, at);
    at[size] = u'\0';
    _used += size + 1;
    block.d_ptr()->ref();
    return QString(QString::DataPointer(block.d_ptr(), at, size));
}

}  // namespace halvorn
