#include "ui/accessibility.h"

#include "core/constants.h"
#include "texts/accessible_texts.h"
#include "ui/looks.h"
#include "ui/programmer_app.h"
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

QString said(const ProgrammerApp& window, const char* key)
{
    return accessible_text(window.lang.get(), QLatin1String(key));
}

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
    KeyboardUse(ProgrammerApp& window, QList<QWidget*> marked)
        : QObject(&window), _window(window), _marked(std::move(marked))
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
            if (ours(watched))
                _show(true);
            break;
        }
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && ours(watched))
                _show(true);
            break;
        }
        case QEvent::MouseButtonPress:
            if (ours(watched))
                _show(false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool ours(QObject* watched) const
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

    ProgrammerApp& _window;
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

void describe_progress(ProgrammerApp& window)
{
    description(
        window.progress,
        fill(said(window, "progress_value"), QStringLiteral("percent"), QString::number(window.progress->value())));
}

}  // namespace

void set_announcer(Announcer announce) { announcer = announce ? announce : QAccessible::updateAccessibility; }

void make_keyboard_friendly(ProgrammerApp& window)
{
    const QList<QWidget*> reading_order{window.rb_ru,      window.rb_en,       window.ent_zip,
                                        window.btn_browse, window.cmb_port,    window.btn_refresh,
                                        window.btn_flash,  window.btn_details, window.details_text};
    for (qsizetype at = 1; at < reading_order.size(); ++at)
        QWidget::setTabOrder(reading_order.at(at - 1), reading_order.at(at));

    new KeyboardUse(window, reading_order);
    auto* enter = new EnterPresses(&window);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             window.rb_ru, window.rb_en, window.btn_browse, window.btn_refresh, window.btn_flash, window.btn_details})
        button->installEventFilter(enter);

    // The log is read-only: Tab leaves it instead of being swallowed, and a frame in the panel's own
    // colour turns blue while it has the keyboard's focus.
    window.details_text->setTabChangesFocus(true);
    window.details_text->setStyleSheet(window.details_text->styleSheet() +
                                       QStringLiteral(" QPlainTextEdit { border: 2px solid #1f2937; }"
                                                      " QPlainTextEdit%1 { border-color: #60a5fa; }")
                                           .arg(focus_marked()));

    // On Linux a chooser's accessible name is its current entry; its label comes from this relation.
    window.lbl_firmware->setBuddy(window.ent_zip);
    window.lbl_port->setBuddy(window.cmb_port);

    QObject::connect(window.progress, &QProgressBar::valueChanged, &window, [&window] { describe_progress(window); });
}

void describe_window(ProgrammerApp& window)
{
    const QString language = said(window, "language_description");
    name(window.rb_ru, said(window, "language_ru"));
    description(window.rb_ru, language);
    name(window.rb_en, said(window, "language_en"));
    description(window.rb_en, language);
    name(window.ent_zip, window.t(QStringLiteral("firmware")));
    description(window.ent_zip, said(window, "zip_description"));
    name(window.cmb_port, window.t(QStringLiteral("port")));
    description(window.cmb_port, said(window, "port_description"));
    name(window.progress, said(window, "progress"));
    describe_progress(window);
    name(window.details_text, said(window, "log"));
    description(window.details_text, said(window, "log_description"));
    describe_dot(window);
    describe_status(window);
    describe_details_button(window);
}

void describe_dot(ProgrammerApp& window)
{
    name(window.device_dot,
         fill(said(window, "device_dot"), QStringLiteral("state"), said(window, dot_text_key(window.dot_state()))));
}

void describe_status(ProgrammerApp& window)
{
    const QString version = window.version_var.get();
    name(window.lbl_version_value,
         fill(said(window, "version_value"), QStringLiteral("version"),
              version == QString::fromUtf16(NO_VERSION) ? said(window, "version_unknown") : version));

    name(window.badge, fill(said(window, "status_badge"), QStringLiteral("badge"), window.badge_var.get()));
    const QString line = window.status_var.get();
    if (window.badge->accessibleDescription() == line)
        return;
    description(window.badge, line);
    // The status line is a live part: a change is read out without the user going to look for it.
    QAccessibleEvent changed(window.lbl_status, QAccessible::NameChanged);
    announcer(&changed);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(window.lbl_status, line);
    announcer(&announcement);
#endif
}

void describe_details_button(ProgrammerApp& window)
{
    name(window.btn_details, window.t(QStringLiteral("details")));
    description(window.btn_details, said(window, window.details_visible ? "details_hide" : "details_show"));
}

}  // namespace halvorn
