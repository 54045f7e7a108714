// SPDX-License-Identifier: MIT
// The window's looks: its one style sheet, the named styles in it and the states some styles have,
// the device dot's colours and the window's two sizes.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>

class QWidget;

namespace halvorn {

enum class StatusKind { ready, working, success, error };

// The device dot: no board confirmed on the chosen port, the chip check under way, the board
// confirmed (or flashed), the check or the flash failed.
enum class DotState { not_checked, checking, found, failed };

// The window with the details panel closed, and open.
inline constexpr QSize WINDOW_SIZE{790, 610};
inline constexpr QSize WINDOW_SIZE_WITH_DETAILS{790, 760};

// Gives `widget` the named style `style` of the window's style sheet.
void set_style(QWidget* widget, const char* style);

// Shows `widget` in `state` of its named style; the window's style sheet holds every state's rules.
void set_state(QWidget* widget, const QString& state);

// Focus marks show only once the keyboard is used (as `:focus-visible` in a browser): a style's
// focus rules select on focus_marked(), which show_focus_marks(widget, true) lets match.
QString focus_marked();
void show_focus_marks(QWidget* widget, bool shown);

// The badge's background and text colours in `kind`, "#rrggbb".
std::pair<QString, QString> badge_colors(StatusKind kind);
// The state of the "Badge.TLabel" style that shows `kind`.
QString badge_state(StatusKind kind);

// The device dot's colour in `state`, "#rrggbb"; each state is one of the "Dot.TLabel" style.
QString dot_color(DotState state);
QString dot_state_name(DotState state);

// The whole window's style sheet with `ui_font` as the UI font family.
QString window_style_sheet(const QString& ui_font);

}  // namespace halvorn
