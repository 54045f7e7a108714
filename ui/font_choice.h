// SPDX-License-Identifier: MIT
// The window's two font families: Windows' own where it has them, otherwise a font that has every
// letter the window shows, Cyrillic included.
#pragma once

#include <QString>

#include <thread>

namespace halvorn {

// "Segoe UI"; without it the system's UI font, or a common sans-serif font, that covers Cyrillic.
// Chosen once: the answer is kept for the life of the program.
QString ui_font_family();

// "Consolas"; without it the system's fixed-width font, or a common one, that covers Cyrillic.
QString mono_font_family();

// Where the toolkit draws with fontconfig (Linux), the system's font configuration is loaded on a
// thread of its own while the toolkit starts, which the first text would otherwise wait for; made
// before the QApplication, and wait() before the first font is looked at. Does nothing elsewhere.
class FontConfigLoad {
public:
    FontConfigLoad();
    ~FontConfigLoad() { wait(); }
    FontConfigLoad(const FontConfigLoad&) = delete;
    FontConfigLoad& operator=(const FontConfigLoad&) = delete;

    void wait();

private:
    std::thread _loading;
};

}  // namespace halvorn
