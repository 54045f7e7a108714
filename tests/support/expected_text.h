// SPDX-License-Identifier: MIT
// How the tests write an expected text that is known only in part.
#pragma once

#include <QString>

namespace halvorn::test {

// `expected` is the whole text, or a head, "~" and a part that must follow the head somewhere:
// "error:Could not start ~esptool.exe"; "~CRC" is any text holding "CRC". More parts after more
// "~" must follow in their order: "Port COM5~Close~again".
bool matches(const QString& actual, const QString& expected);

}  // namespace halvorn::test
