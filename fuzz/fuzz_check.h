// SPDX-License-Identifier: MIT
// What a fuzz target does when a property it checks fails: say which, and stop so libFuzzer
// keeps the input.
#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// Hands `bytes` to `read` as a pipe might: in reads of 1 to `longest` bytes, cut where `seed` says.
template <typename Read> void cut_into_reads(QByteArrayView bytes, unsigned seed, qsizetype longest, Read read)
{
    for (qsizetype at = 0; at < bytes.size();) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype size = std::min<qsizetype>(bytes.size() - at, 1 + (seed >> 16) % longest);
        read(bytes.sliced(at, size));
        at += size;
    }
}
