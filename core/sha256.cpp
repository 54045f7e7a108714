// SPDX-License-Identifier: MIT
#include "core/sha256.h"

#include <QByteArray>

#include <algorithm>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace halvorn {
namespace {

// SHA-256 digests are 32 bytes long; hex() turns them into 64 lower-case hexadecimal characters.
constexpr int DIGEST_BYTES = 32;

// Each failure of either platform's hash reaches the caller as a std::runtime_error whose text
// starts with "SHA-256: ".
[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("SHA-256: ") + what); }

}  // namespace

#ifdef _WIN32

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Releases the hash before the provider it was made from, each only if it was opened. A
    // constructor that throws halfway still gets here, because `_state` was already built.
    ~State()
    {
        if (hash)
            BCryptDestroyHash(hash);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : _state(std::make_unique<State>())
{
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        fail("the system's algorithm provider can't be opened");
    // The hash object's memory is the system's own to manage (Windows 7 and later).
    if (!BCRYPT_SUCCESS(BCryptCreateHash(_state->algorithm, &_state->hash, nullptr, 0, nullptr, 0, 0)))
        fail("the system can't create a hash");
}

void Sha256::add(QByteArrayView bytes)
{
    // BCryptHashData takes at most 4 GiB at a time.
    constexpr qsizetype STEP = 1 << 30;
    // The data goes in 1 GiB steps. A 3.5 GiB view makes three full calls and one of 0.5 GiB, and
    // an empty view makes no call.
    for (qsizetype at = 0; at < bytes.size(); at += STEP) {
        const auto size = static_cast<ULONG>(std::min(STEP, bytes.size() - at));
        // BCryptHashData takes a non-const pointer for its input, so the const view's data is cast
        // to fit.
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at));
        if (!BCRYPT_SUCCESS(BCryptHashData(_state->hash, data, size, 0)))
            fail("the system's hash refused the data");
    }
}

QString Sha256::hex()
{
    QByteArray digest(DIGEST_BYTES, Qt::Uninitialized);
    // After BCryptFinishHash the hash handle takes no more data, which is why the object is spent.
    if (!BCRYPT_SUCCESS(BCryptFinishHash(_state->hash, reinterpret_cast<PUCHAR>(digest.data()), DIGEST_BYTES, 0)))
        fail("the system's hash could not finish");
    return QString::fromLatin1(digest.toHex());
}

#else

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : _state(std::make_unique<State>())
{
    // `context` is null when EVP_MD_CTX_new could not allocate, so it is checked before the digest
    // is started.
    if (!_state->context || EVP_DigestInit_ex(_state->context, EVP_sha256(), nullptr) != 1)
        fail("libcrypto can't start a digest");
}

void Sha256::add(QByteArrayView bytes)
{
    if (EVP_DigestUpdate(_state->context, bytes.data(), static_cast<size_t>(bytes.size())) != 1)
        fail("libcrypto refused the data");
}

QString Sha256::hex()
{
    QByteArray digest(DIGEST_BYTES, Qt::Uninitialized);
    unsigned int size = 0;
    // Both the result and the length written are checked against DIGEST_BYTES.
    if (EVP_DigestFinal_ex(_state->context, reinterpret_cast<unsigned char*>(digest.data()), &size) != 1 ||
        size != DIGEST_BYTES)
        fail("libcrypto could not finish the digest");
    return QString::fromLatin1(digest.toHex());
}

#endif

Sha256::~Sha256() = default;

QString sha256_hex(QByteArrayView bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.hex();
}

std::optional<QString> sha256_hex(QIODevice& device)
{
    Sha256 hash;
    // One 1 MiB buffer is reused for every read, and only the `got` bytes each read filled are
    // hashed.
    QByteArray block(1 << 20, Qt::Uninitialized);
    // read() returns 0 at the end of the data, which ends the loop, and -1 on a failure.
    for (qint64 got; (got = device.read(block.data(), block.size())) != 0;) {
        // A failed read throws away what was hashed so far and gives nothing.
        if (got < 0)
            return std::nullopt;
        hash.add(QByteArrayView(block.constData(), got));
    }
    return hash.hex();
}

}  // namespace halvorn
