// The window's two font families: Windows' own where it has them, otherwise a font that has every
// letter the window shows, Cyrillic included.
#pragma once

#include <QString>

namespace halvorn {

// "Segoe UI"; without it the system's UI font, or a common sans-serif font, that covers Cyrillic.
QString ui_font_family();

// "Consolas"; without it the system's fixed-width font, or a common one, that covers Cyrillic.
QString mono_font_family();

}  // namespace halvorn
