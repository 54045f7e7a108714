// Fixed facts of the program: its name, version, the chip it flashes and how fast it talks to it.
#pragma once

namespace halvorn {

// Both come from the top-level CMakeLists.txt, which also writes them into the Windows version
// resource and the package's name.
inline constexpr char APP_TITLE[] = HALVORN_APP_TITLE;
inline constexpr char APP_VERSION[] = HALVORN_APP_VERSION;  // project(VERSION)
inline constexpr char BAUD[] = "921600";  // passed to esptool as it stands
inline constexpr char CHIP[] = "esp32s3";

// What a version label shows when no version is found: U+2014 EM DASH.
inline constexpr char16_t NO_VERSION[] = u"\u2014";

}  // namespace halvorn
