// SPDX-License-Identifier: MIT
#include "ui/accessibility.h"

#include "core/constants.h"
#include "texts/accessible_texts.h"
#include "texts/catalogue.h"
#include "ui/looks.h"
#include "ui/wrap_label.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <iterator>
#include <utility>

namespace halvorn {
namespace {

Announcer announcer = QAccessible::updateAccessibility;

QString said(const AccessibleState& state, const char* key) { return accessible_text(state.lang, QLatin1String(key)); }

// Setting a name or description tells assistive technology each time, so only changes are set.
void name(QWidget* widget, const QString& text)
{
    if (widget->accessibleName() != text)
        widget->setAccessibleName(text);
}

void description(QWidget* widget, const QString& text)
{
    if (widget->accessibleDescription() != text)
        widget->setAccessibleDescription(text);
}

// Qt's buttons take Enter only in dialogs; here Enter presses them as Space does.
class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (button->isEnabled())
            button->click();
        return true;
    }
};

bool presses(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

// Watches the whole application's input for the window. A held key presses a button once: the
// key's repeats are dropped before any button (ours or a box's) takes them. Focus marks show once
// the keyboard is used in the window and go when the pointer is, as Windows and browsers do.
class KeyboardUse : public QObject {
public:
    KeyboardUse(QWidget& window, QList<QWidget*> marked) : QObject(&window), _window(window), _marked(std::move(marked))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->isAutoRepeat() && presses(key->key()) && qobject_cast<QAbstractButton*>(watched))
                return true;
            if (_ours(watched))
                _show(true);
            break;
        }
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && _ours(watched))
                _show(true);
            break;
        }
        case QEvent::MouseButtonPress:
            if (_ours(watched))
                _show(false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool _ours(QObject* watched) const
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() == &_window;
    }

    void _show(bool shown)
    {
        if (std::exchange(_shown, shown) == shown)
            return;
        // The styles' own focus frames follow this attribute, the style sheet's rules the property.
        _window.setAttribute(Qt::WA_KeyboardFocusChange, shown);
        for (QWidget* widget : _marked)
            show_focus_marks(widget, shown);
    }

    QWidget& _window;
    const QList<QWidget*> _marked;
    bool _shown = false;
};

const char* dot_text_key(DotState state)
{
    // In DotState order.
    static const char* const keys[] = {"dot_unchecked", "dot_checking", "dot_detected", "dot_failed"};
    static_assert(std::size(keys) == static_cast<size_t>(DotState::failed) + 1, "a text for each dot state");
    return keys[static_cast<int>(state)];
}

}  // namespace

void describe_progress(const AccessibleParts& parts, const AccessibleState& state)
{
    description(
        parts.progress,
        fill(said(state, "progress_value"), QStringLiteral("percent"), QString::number(parts.progress->value())));
}

void set_announcer(Announcer announce) { announcer = announce ? announce : QAccessible::updateAccessibility; }

void make_keyboard_friendly(const AccessibleParts& parts)
{
    const QList<QWidget*> reading_order{parts.rb_ru,      parts.rb_en,       parts.ent_zip,
                                        parts.btn_browse, parts.cmb_port,    parts.btn_refresh,
                                        parts.btn_flash,  parts.btn_details, parts.details_text};
    for (qsizetype at = 1; at < reading_order.size(); ++at)
        QWidget::setTabOrder(reading_order.at(at - 1), reading_order.at(at));

    new KeyboardUse(*parts.window, reading_order);
    auto* enter = new EnterPresses(parts.window);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             parts.rb_ru, parts.rb_en, parts.btn_browse, parts.btn_refresh, parts.btn_flash, parts.btn_details})
        button->installEventFilter(enter);

    // The log is read-only: Tab leaves it instead of being swallowed (its style shows its focus).
    parts.details_text->setTabChangesFocus(true);

    // On Linux a chooser's accessible name is its current entry; its label comes from this relation.
    parts.lbl_firmware->setBuddy(parts.ent_zip);
    parts.lbl_port->setBuddy(parts.cmb_port);
}

void describe_window(const AccessibleParts& parts, const AccessibleState& state)
{
    const QString language = said(state, "language_description");
    name(parts.rb_ru, said(state, "language_ru"));
    description(parts.rb_ru, language);
    name(parts.rb_en, said(state, "language_en"));
    description(parts.rb_en, language);
    name(parts.ent_zip, text(state.lang, QStringLiteral("firmware")));
    description(parts.ent_zip, said(state, "zip_description"));
    name(parts.cmb_port, text(state.lang, QStringLiteral("port")));
    description(parts.cmb_port, said(state, "port_description"));
    name(parts.progress, said(state, "progress"));
    describe_progress(parts, state);
    name(parts.details_text, said(state, "log"));
    description(parts.details_text, said(state, "log_description"));
    describe_dot(parts, state);
    describe_status(parts, state);
    describe_details_button(parts, state);
}

void describe_dot(const AccessibleParts& parts, const AccessibleState& state)
{
    name(parts.device_dot,
         fill(said(state, "device_dot"), QStringLiteral("state"), said(state, dot_text_key(state.dot))));
}

void describe_status(const AccessibleParts& parts, const AccessibleState& state)
{
    const QString version = state.version;
    name(parts.lbl_version_value,
         fill(said(state, "version_value"), QStringLiteral("version"),
              version == QString::fromUtf16(NO_VERSION) ? said(state, "version_unknown") : version));

    name(parts.badge, fill(said(state, "status_badge"), QStringLiteral("badge"), state.badge));
    const QString line = state.status;
    if (parts.badge->accessibleDescription() == line)
        return;
    description(parts.badge, line);
    // The status line is a live part: a change is read out without the user going to look for it.
    QAccessibleEvent changed(parts.lbl_status, QAccessible::NameChanged);
    announcer(&changed);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(parts.lbl_status, line);
    announcer(&announcement);
#endif
}

void describe_details_button(const AccessibleParts& parts, const AccessibleState& state)
{
    name(parts.btn_details, text(state.lang, QStringLiteral("details")));
    description(parts.btn_details, said(state, state.details_visible ? "details_hide" : "details_show"));
}

}  // namespace halvorn
