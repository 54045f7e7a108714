// SPDX-License-Identifier: MIT
#include "console/rate_meter.h"

namespace halvorn {

void RateMeter::feed(qint64 bytes_done, qint64 now_ms)
{
    // A count lower than the last one means a new image has begun, so the last image's bytes move
    // into _finished: 900 then 100 makes a total of 1000.
    if (bytes_done < _current)
        _finished += _current;
    _current = bytes_done;
    // The first count is the base: the rate covers only the bytes and time after it.
    if (_first_total < 0) {
        _first_total = _finished + _current;
        _first_ms = now_ms;
    }
    _last_ms = now_ms;
}

std::optional<double> RateMeter::bytes_per_second() const
{
    // Needs a later time than the base's, which also keeps the division away from zero.
    if (_first_total < 0 || _last_ms <= _first_ms)
        return std::nullopt;
    return static_cast<double>(_finished + _current - _first_total) * 1000.0 /
        static_cast<double>(_last_ms - _first_ms);
}

}  // namespace halvorn
