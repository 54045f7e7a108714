// SPDX-License-Identifier: MIT
// What screen readers are told about the window, and how a keyboard reaches and presses its controls.
#pragma once

#include "ui/looks.h"

#include <QString>

class QAccessibleEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace halvorn {

// Where the window's announcements go. QAccessible::updateAccessibility (the default) passes them
// on only while assistive technology listens, which a headless test platform never does; tests put
// a recorder here.
using Announcer = void (*)(QAccessibleEvent* event);
void set_announcer(Announcer announce);

// The window's widgets that the keyboard reaches and assistive technology is told about.
struct AccessibleParts {
    QWidget* window = nullptr;
    QRadioButton* rb_ru = nullptr;
    QRadioButton* rb_en = nullptr;
    QLabel* lbl_firmware = nullptr;
    QLineEdit* ent_zip = nullptr;
    QPushButton* btn_browse = nullptr;
    QLabel* lbl_port = nullptr;
    QComboBox* cmb_port = nullptr;
    QPushButton* btn_refresh = nullptr;
    QLabel* device_dot = nullptr;
    QPushButton* btn_flash = nullptr;
    QLabel* badge = nullptr;
    QLabel* lbl_status = nullptr;
    QLabel* lbl_version_value = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* btn_details = nullptr;
    QPlainTextEdit* details_text = nullptr;
};

// What the window holds that the descriptions say.
struct AccessibleState {
    QString lang;
    QString version;  // the package's version label
    QString badge;  // the badge's text
    QString status;  // the status line
    DotState dot = DotState::not_checked;
    bool details_visible = false;
};

// Tab order in reading order, Enter pressing a button or language switch as Space does, a held key
// pressing once, focus marks once the keyboard is used, the log showing its focus.
void make_keyboard_friendly(const AccessibleParts& parts);

// Accessible names and descriptions of every part without readable text of its own, in the
// window's current language.
void describe_window(const AccessibleParts& parts, const AccessibleState& state);

// The device dot's meaning (not its colour).
void describe_dot(const AccessibleParts& parts, const AccessibleState& state);

// The status badge with the status line; a changed status line is announced.
void describe_status(const AccessibleParts& parts, const AccessibleState& state);

// Whether the details button shows or hides the log.
void describe_details_button(const AccessibleParts& parts, const AccessibleState& state);

// The progress bar's percentage.
void describe_progress(const AccessibleParts& parts, const AccessibleState& state);

}  // namespace halvorn
