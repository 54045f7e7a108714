// SPDX-License-Identifier: MIT
#include "ui/looks.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <iterator>

namespace halvorn {
namespace {

// Name of the dynamic property that set_style writes and selector() matches, so a widget picks up
// a named style's rules only once this property holds that style's name.
const char STYLE_PROPERTY[] = "halvornStyle";
// Set by set_state and matched by state_selector; only the Badge.TLabel and Dot.TLabel styles have
// rules that select on it.
const char STATE_PROPERTY[] = "halvornState";
// Focus rules match only while this property is true; show_focus_marks sets it.
const char FOCUS_MARKS_PROPERTY[] = "halvornFocusMarks";

// A named style: which widgets it is for, and its rules. "{ui}" stands for the UI font family.
struct NamedStyle {
    // The text that set_style must be given for these rules to match, as LogView passes
    // "Log.TText".
    const char* name;
    // The class name written before the property selector.
    const char* widget;
    const char* rules;
    // Emitted as a ":hover:enabled" rule, so a disabled widget keeps its disabled look under the
    // pointer.
    const char* active = nullptr;  // pointer over it
    const char* disabled = nullptr;
    // Emitted after the other rules with the focus_marked() suffix, so it shows only once marks
    // are turned on for the widget.
    const char* focus = nullptr;  // keyboard focus on it
};

// Each entry becomes one to four rules in window_style_sheet: the base rules, then hover, disabled
// and focus rules for each field that is not nullptr.
const NamedStyle STYLES[] = {
    {"App.TFrame", "QFrame", "background-color: #f3f5f7;"},
    {"Card.TFrame", "QFrame", "background-color: #ffffff;"},
    {"Card.TLabel", "QLabel", "background-color: #ffffff; color: #20242a; font-family: \"{ui}\"; font-size: 10pt;"},
    {"CardTitle.TLabel", "QLabel",
     "background-color: #ffffff; color: #6b7280; font-family: \"{ui}\"; font-size: 9pt; font-weight: bold;"},
    {"Value.TLabel", "QLabel",
     "background-color: #ffffff; color: #111827; font-family: \"{ui}\"; font-size: 11pt; font-weight: bold;"},
    {"Header.TLabel", "QLabel",
     "background-color: #f3f5f7; color: #111827; font-family: \"{ui}\"; font-size: 21pt; font-weight: bold;"},
    {"SubHeader.TLabel", "QLabel",
     "background-color: #f3f5f7; color: #6b7280; font-family: \"{ui}\"; font-size: 10pt;"},
    {"Status.TLabel", "QLabel", "background-color: #f3f5f7; color: #374151; font-family: \"{ui}\"; font-size: 10pt;"},
    {"Badge.TLabel", "QLabel", "font-family: \"{ui}\"; font-size: 8pt; font-weight: bold; padding: 3px 8px;"},
    {"Dot.TLabel", "QLabel", "background-color: #ffffff; font-family: \"{ui}\"; font-size: 12pt;"},
    {"Primary.TButton", "QPushButton",
     "background-color: #1565c0; color: #ffffff; font-family: \"{ui}\"; font-size: 12pt; font-weight: bold;"
     " padding: 11px 16px; border: 2px solid #1565c0;",
     "background-color: #0d5aae;", "background-color: #9aa6b2; color: #eef2f5; border-color: #9aa6b2;",
     "border-color: #0b1f3d;"},
    {"Secondary.TButton", "QPushButton", "font-family: \"{ui}\"; font-size: 10pt; padding: 8px 12px;"},
    {"Lang.TRadiobutton", "QRadioButton",
     "background-color: #f3f5f7; font-family: \"{ui}\"; font-size: 9pt; font-weight: bold;"
     " border-bottom: 2px solid #f3f5f7;",
     nullptr, nullptr, "color: #1565c0; border-bottom-color: #1565c0;"},
    {"Horizontal.TProgressbar", "QProgressBar",
     "background-color: #dde3e8; border: 1px solid #dde3e8; min-height: 15px; max-height: 15px;"},
    // The log: a frame in the panel's own colour that turns blue while it has the keyboard's focus.
    {"Log.TText", "QPlainTextEdit",
     "background-color: #1f2937; color: #e5e7eb; padding: 8px 10px; selection-background-color: #3b82f6;"
     " border: 2px solid #1f2937;",
     nullptr, nullptr, "border-color: #60a5fa;"},
};

// The colours of one status badge, with the state name that set_state gives a Badge.TLabel widget.
struct BadgeLook {
    const char* state;
    const char* background;
    const char* foreground;
};

// Indexed by StatusKind's value, so entries must keep the enum's order.
const BadgeLook BADGES[] = {
    {"ready", "#e5e7eb", "#4b5563"},
    {"working", "#dbeafe", "#1d4ed8"},
    {"success", "#dcfce7", "#15803d"},
    {"error", "#fee2e2", "#b91c1c"},
};
// Checks only the count: error is 3, so there must be exactly 4 entries.
static_assert(std::size(BADGES) == static_cast<size_t>(StatusKind::error) + 1, "one badge look for each status");

// One dot colour, with the state name a Dot.TLabel widget is given.
struct DotLook {
    const char* state;
    const char* color;
};

// In DotState order.
const DotLook DOTS[] = {
    {"not_checked", "#9ca3af"},
    {"checking", "#f59e0b"},
    {"found", "#16a34a"},
    {"failed", "#dc2626"},
};
// failed is 3, so DOTS must hold exactly 4 looks.
static_assert(std::size(DOTS) == static_cast<size_t>(DotState::failed) + 1, "one dot look for each state");

// For example, StatusKind::working has the value 1 and gets the "working" entry.
const BadgeLook& badge_look(StatusKind kind) { return BADGES[static_cast<int>(kind)]; }

const DotLook& dot_look(DotState state) { return DOTS[static_cast<int>(state)]; }

void repolish(QWidget* widget)
{
    // A style sheet's property selectors are matched when a widget is polished, so the widget is
    // again. One not polished yet (the window being built) matches them as it is first shown.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    // Unpolishing and polishing again makes the style match its rules against the widget's current
    // properties; update() then repaints it with the result.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// For example, ("QLabel", "Card.TLabel") gives QLabel[halvornStyle="Card.TLabel"].
QString selector(const char* widget, const char* style)
{
    return QStringLiteral("%1[%2=\"%3\"]")
        .arg(QLatin1String(widget), QLatin1String(STYLE_PROPERTY), QLatin1String(style));
}

// For example, ("QLabel", "Badge.TLabel", "error") gives
// QLabel[halvornStyle="Badge.TLabel"][halvornState="error"].
QString state_selector(const char* widget, const char* style, const QString& state)
{
    return selector(widget, style) + QStringLiteral("[%1=\"%2\"]").arg(QLatin1String(STATE_PROPERTY), state);
}

}  // namespace

// Does not repolish, so the style takes hold the next time the widget is polished, which for a
// widget still being built is when it is first shown.
void set_style(QWidget* widget, const char* style) { widget->setProperty(STYLE_PROPERTY, QLatin1String(style)); }

void set_state(QWidget* widget, const QString& state)
{
    // An unchanged state returns early, which spares the unpolish and polish on repeated calls.
    if (widget->property(STATE_PROPERTY).toString() == state)
        return;
    widget->setProperty(STATE_PROPERTY, state);
    repolish(widget);
}

// Appended straight after a style's selector, giving for example
// QPlainTextEdit[halvornStyle="Log.TText"][halvornFocusMarks="true"]:focus:enabled.
QString focus_marked()
{
    return QStringLiteral("[%1=\"true\"]:focus:enabled").arg(QLatin1String(FOCUS_MARKS_PROPERTY));
}

void show_focus_marks(QWidget* widget, bool shown)
{
    // An unset property reads as false, so turning marks off on a widget that never had them does
    // nothing.
    if (widget->property(FOCUS_MARKS_PROPERTY).toBool() == shown)
        return;
    widget->setProperty(FOCUS_MARKS_PROPERTY, shown);
    repolish(widget);
}

// Read from the same table that feeds the sheet's badge rules, so the two cannot disagree.
std::pair<QString, QString> badge_colors(StatusKind kind)
{
    return {QLatin1String(badge_look(kind).background), QLatin1String(badge_look(kind).foreground)};
}

// The value to pass to set_state for a Badge.TLabel widget.
QString badge_state(StatusKind kind) { return QLatin1String(badge_look(kind).state); }

QString dot_color(DotState state) { return QLatin1String(dot_look(state).color); }

QString dot_state_name(DotState state) { return QLatin1String(dot_look(state).state); }

// Builds the whole sheet as text, one rule per line; the "{ui}" placeholders are filled in at the
// end.
QString window_style_sheet(const QString& ui_font)
{
    QString sheet;
    for (const NamedStyle& style : STYLES) {
        const QString named = selector(style.widget, style.name);
        sheet += named + QStringLiteral(" { ") + QLatin1String(style.rules) + QStringLiteral(" }\n");
        if (style.active)
            sheet += named + QStringLiteral(":hover:enabled { ") + QLatin1String(style.active) + QStringLiteral(" }\n");
        if (style.disabled)
            sheet += named + QStringLiteral(":disabled { ") + QLatin1String(style.disabled) + QStringLiteral(" }\n");
        // After the pointer's rule and more specific, so the focus still shows under the pointer.
        if (style.focus)
            sheet +=
                named + focus_marked() + QStringLiteral(" { ") + QLatin1String(style.focus) + QStringLiteral(" }\n");
    }
    // The filled part of the progress bar is a sub-control, so it has no place in the STYLES
    // table.
    sheet += selector("QProgressBar", "Horizontal.TProgressbar") +
        QStringLiteral("::chunk { background-color: #1976d2; }\n");
    // One rule per badge state; a badge with no state set matches only the base Badge.TLabel rule,
    // which has no colours.
    for (const BadgeLook& badge : BADGES)
        sheet += state_selector("QLabel", "Badge.TLabel", QLatin1String(badge.state)) +
            QStringLiteral(" { background-color: %1; color: %2; }\n")
                .arg(QLatin1String(badge.background), QLatin1String(badge.foreground));
    for (const DotLook& dot : DOTS)
        sheet += state_selector("QLabel", "Dot.TLabel", QLatin1String(dot.state)) +
            QStringLiteral(" { color: %1; }\n").arg(QLatin1String(dot.color));
    // A single pass over the finished sheet fills in every style's font family.
    sheet.replace(QStringLiteral("{ui}"), ui_font);
    return sheet;
}

}  // namespace halvorn
