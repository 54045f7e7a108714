// The SHA-256 of a file taken from the reads a reader makes of it, in whatever order it makes them:
// each byte goes into the hash once, in the file's order, from the read that brought it, so that the
// hash is of the very bytes the reader was given. A byte read twice must read the same both times
// where the first read is still held: bytes read ahead of the hashed part until they are hashed, and
// those the caller keeps (a ZIP reader's look at the archive's end, its directory) until the end.
#pragma once

#include "core/sha256.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <utility>

namespace halvorn {

class ReadHash {
public:
    explicit ReadHash(quint64 size);  // the file's size; bytes past it are not part of it

    // `bytes` were read from `offset`. With `keep`, they are held to the end, to check every later
    // read of the same bytes against.
    void read(quint64 offset, QByteArrayView bytes, bool keep = false);

    // The bytes no read has brought yet that the hash needs next: from `first` up to `second`
    // (the next bytes held, or the file's end). Read them and pass them to read(), or the hash
    // stays incomplete.
    std::pair<quint64, quint64> gap() const;
    bool complete() const { return _hashed >= _size; }

    // False once a byte read twice read differently: the file was written over while it was read.
    bool consistent() const { return _consistent; }

    // Once complete: the digest in lower-case hexadecimal; the hash is spent afterwards.
    QString hex() { return _hash.hex(); }

private:
    struct Held {
        QByteArray bytes;
        bool kept;
    };

    void advance();

    Sha256 _hash;
    quint64 _size;
    quint64 _hashed = 0;  // the bytes before this are in the hash
    std::map<quint64, Held> _held;  // by offset; no two overlap
    bool _consistent = true;
};

}  // namespace halvorn
