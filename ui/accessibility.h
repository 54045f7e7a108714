// What screen readers are told about the window, and how a keyboard reaches and presses its controls.
#pragma once

class QAccessibleEvent;

namespace halvorn {

// Where the window's announcements go. QAccessible::updateAccessibility (the default) passes them
// on only while assistive technology listens, which a headless test platform never does; tests put
// a recorder here.
using Announcer = void (*)(QAccessibleEvent* event);
void set_announcer(Announcer announce);

class ProgrammerApp;

// Tab order in reading order, Enter pressing a button or language switch as Space does, the log
// showing its focus; the progress bar's description follows its value.
void make_keyboard_friendly(ProgrammerApp& window);

// Accessible names and descriptions of every part without readable text of its own, in the
// window's current language.
void describe_window(ProgrammerApp& window);

// The device dot's meaning (not its colour).
void describe_dot(ProgrammerApp& window);

// The status badge with the status line; a changed status line is announced.
void describe_status(ProgrammerApp& window);

// Whether the details button shows or hides the log.
void describe_details_button(ProgrammerApp& window);

}  // namespace halvorn
