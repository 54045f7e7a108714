#include "core/read_hash.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace halvorn {

ReadHash::ReadHash(quint64 size) : _size(size) { }

void ReadHash::read(quint64 offset, QByteArrayView bytes, bool keep)
{
    if (offset >= _size || bytes.isEmpty())
        return;
    bytes = bytes.first(static_cast<qsizetype>(std::min<quint64>(bytes.size(), _size - offset)));
    const quint64 end = offset + bytes.size();
    const bool hashed_now = offset <= _hashed && end > _hashed;
    // Held are the bytes read ahead of the hashed part, until they are hashed, and the kept ones.
    const bool to_hold = keep || offset > _hashed;

    // Compared with every held byte it reads again; what is not held yet is held when it must be.
    QVarLengthArray<std::pair<quint64, quint64>, 4> new_parts;
    QVarLengthArray<std::map<quint64, Held>::iterator, 4> passed;  // hashed through with this read
    quint64 seen = offset;
    auto it = _held.upper_bound(offset);
    if (it != _held.begin())
        --it;  // the one before may reach into the read
    for (; it != _held.end() && it->first < end; ++it) {
        const quint64 start = it->first;
        const quint64 stop = start + static_cast<quint64>(it->second.bytes.size());
        if (stop <= offset)
            continue;
        const quint64 from = std::max(start, offset);
        const quint64 to = std::min(stop, end);
        if (std::memcmp(it->second.bytes.constData() + (from - start), bytes.data() + (from - offset), to - from) != 0)
            _consistent = false;
        if (keep)
            it->second.kept = true;
        else if (hashed_now && !it->second.kept && stop <= end)
            passed.append(it);
        if (to_hold && from > seen)
            new_parts.append({seen, from});
        seen = std::max(seen, to);
    }
    if (to_hold && seen < end)
        new_parts.append({seen, end});
    for (const auto it : passed)
        _held.erase(it);
    for (const auto& [from, to] : new_parts)
        _held.emplace(from, Held{bytes.sliced(from - offset, to - from).toByteArray(), keep});

    if (hashed_now) {
        _hash.add(bytes.sliced(_hashed - offset));
        _hashed = end;
    }
    advance();
}

void ReadHash::advance()
{
    for (;;) {
        auto it = _held.upper_bound(_hashed);
        if (it == _held.begin())
            return;
        --it;  // the last held that starts within the hashed part or right at its end
        const quint64 start = it->first;
        const quint64 stop = start + static_cast<quint64>(it->second.bytes.size());
        if (stop <= _hashed)
            return;  // nothing held reaches past the hashed part
        _hash.add(QByteArrayView(it->second.bytes).sliced(_hashed - start));
        _hashed = stop;
        if (!it->second.kept)
            _held.erase(it);
    }
}

std::pair<quint64, quint64> ReadHash::gap() const
{
    const auto next = _held.upper_bound(_hashed);
    return {_hashed, next == _held.end() ? _size : next->first};
}

}  // namespace halvorn
