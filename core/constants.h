// SPDX-License-Identifier: MIT
// Fixed facts of the program: its name and version, and the board's chip and speed by their short names.
#pragma once

#include "core/board.h"

#include <QString>

namespace halvorn {

// Both come from the top-level CMakeLists.txt, which also writes them into the Windows version
// resource and the package's name.
inline constexpr char APP_TITLE[] = HALVORN_APP_TITLE;
inline constexpr char APP_VERSION[] = HALVORN_APP_VERSION;  // project(VERSION)
inline constexpr const char* BAUD = BOARD.baud;
inline constexpr const char* CHIP = BOARD.chip;

// What a version label shows when no version is found: U+2014 EM DASH.
inline constexpr char16_t NO_VERSION[] = u"\u2014";

// A value as a label, a table or a line shows it: the no-version mark when there is none. Values
// stay empty until they are shown.
inline QString shown_or_mark(const QString& value) { return value.isEmpty() ? QString::fromUtf16(NO_VERSION) : value; }

}  // namespace halvorn
