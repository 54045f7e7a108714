// SPDX-License-Identifier: MIT
// The pace of a board's write, as its line shows it.
#pragma once

#include <QtGlobal>

#include <optional>

namespace halvorn {

// Bytes per second of a write that reports its bytes image by image, each count starting over.
class RateMeter {
public:
    void feed(qint64 bytes_done, qint64 now_ms);
    // Nothing until a second count has come in.
    std::optional<double> bytes_per_second() const;

private:
    qint64 _finished = 0;  // bytes of the images before the current one
    qint64 _current = 0;
    qint64 _first_total = -1;
    qint64 _first_ms = 0;
    qint64 _last_ms = 0;
};

}  // namespace halvorn
