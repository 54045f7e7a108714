// Fixed facts of the program: its name, version, the chip it flashes and how fast it talks to it.
#pragma once

namespace halvorn {

inline constexpr char APP_TITLE[] = "Halvorn Programmer";
inline constexpr char APP_VERSION[] = "1.1";
inline constexpr char BAUD[] = "921600";  // passed to esptool as it stands
inline constexpr char CHIP[] = "esp32s3";
inline constexpr int ESPRESSIF_VID = 0x303A;  // 12346, Espressif's USB vendor id

// What a version label shows when no version is found: U+2014 EM DASH.
inline constexpr char16_t NO_VERSION[] = u"\u2014";

}  // namespace halvorn
