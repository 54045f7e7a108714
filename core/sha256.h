// SPDX-License-Identifier: MIT
// SHA-256 through the system's own implementation, which uses the processor's SHA instructions
// where it has them: OpenSSL's libcrypto on Linux, CNG (bcrypt) on Windows, so that the Windows
// package needs no DLL of its own for it.
#pragma once

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <memory>
#include <optional>

namespace halvorn {

class Sha256 {
public:
    Sha256();  // throws std::runtime_error when the system gives no SHA-256
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView bytes);
    // The digest of everything added, in lower-case hexadecimal; the object is spent afterwards.
    QString hex();

private:
    struct State;
    std::unique_ptr<State> _state;
};

// The SHA-256 of `bytes` in lower-case hexadecimal.
QString sha256_hex(QByteArrayView bytes);

// The SHA-256 of what `device` (open for reading) holds from where it stands to its end, read a
// block at a time; nothing when a read fails.
std::optional<QString> sha256_hex(QIODevice& device);

}  // namespace halvorn
