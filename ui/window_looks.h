// The window's looks that its construction, presentation and behaviour share: the device dot's
// colours and the window's two sizes.
#pragma once

#include <QSize>
#include <QString>

namespace halvorn {

// The device dot: no board known, being checked, found, not found or failed.
inline const QString DOT_IDLE = QStringLiteral("#9ca3af");
inline const QString DOT_CHECKING = QStringLiteral("#f59e0b");
inline const QString DOT_FOUND = QStringLiteral("#16a34a");
inline const QString DOT_FAILED = QStringLiteral("#dc2626");

// The window with the details panel closed, and open.
inline constexpr QSize WINDOW_SIZE{790, 610};
inline constexpr QSize WINDOW_SIZE_WITH_DETAILS{790, 760};

}  // namespace halvorn
