// SPDX-License-Identifier: MIT
// Where the progress bar stands through a flash: the chip found, the images unpacked, then esptool's
// own percentage of the write over the rest of the bar short of its end, which is the verdict's.
#pragma once

namespace halvorn {

inline constexpr double PROGRESS_DETECTED = 3.0;
inline constexpr double PROGRESS_UNPACKED = 5.0;
inline constexpr double PROGRESS_WRITE_SHARE = 0.92;  // 100 % written stands at 97

// esptool's write percentage, 0 to 100, as a place on the progress bar.
inline constexpr double write_progress(double percent) { return PROGRESS_UNPACKED + percent * PROGRESS_WRITE_SHARE; }

}  // namespace halvorn
