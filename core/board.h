// SPDX-License-Identifier: MIT
// The one board this program flashes, described once: its chip, how fast esptool talks to it, the
// name people know it by, the USB vendor of its built-in USB port, the most flash it may carry,
// and the four images of a firmware build with their flash offsets. The job, the package rules,
// the port ranking and the window's footer all read it. Plain data, no code, so that every library
// may read it.
#pragma once

#include <array>
#include <cstddef>

namespace halvorn {

enum class ImageRole { bootloader, partitions, boot_app0, firmware };

struct ImageRoleInfo {
    ImageRole role;
    const char* key;  // "bootloader", ...
    const char* display_pattern;  // as shown to the user when the image is missing
    const char* offset;  // flash offset exactly as written on esptool's command line
};

inline constexpr std::size_t IMAGE_COUNT = 4;

struct Board {
    const char* chip;  // esptool's --chip
    const char* baud;  // esptool's --baud, passed as it stands
    const char* name;  // as the window's footer shows it
    int usb_vendor_id;  // of the chip's built-in USB port
    // Bytes: the largest flash a module of the chip carries. No image may end past it.
    unsigned long long largest_flash;
    // In role order: the order of matching, of every report and of the write command.
    std::array<ImageRoleInfo, IMAGE_COUNT> images;
};

inline constexpr Board BOARD{
    "esp32s3",
    "921600",
    "ESP32-S3",
    0x303A,  // 12346, Espressif's USB vendor id
    32ull * 1024 * 1024,  // 32 MB (ESP32-S3 modules carry 4 to 32 MB)
    {{
        {ImageRole::bootloader, "bootloader", "*.ino.bootloader.bin", "0x0"},
        {ImageRole::partitions, "partitions", "*.ino.partitions.bin", "0x8000"},
        {ImageRole::boot_app0, "boot_app0", "boot_app0.bin", "0xe000"},
        {ImageRole::firmware, "firmware", "*.ino.bin", "0x10000"},
    }},
};

}  // namespace halvorn
