// SPDX-License-Identifier: MIT
// Decodes a byte stream as UTF-8 piece by piece: a character split across two pieces stays one
// character, and bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace halvorn {

// Qt 6.4's stateful QStringDecoder drops the byte after a sequence left unfinished by an earlier
// call ("\xe2\x82" then "A" loses the "A"), and has no way to flush at the end. This keeps the
// unfinished tail itself and hands Qt only whole sequences.
class Utf8StreamDecoder {
public:
    QString decode(QByteArrayView bytes);
    // What is left when the stream ends: an unfinished sequence becomes U+FFFD.
    QString finish();

private:
    QByteArray _pending;
};

}  // namespace halvorn
