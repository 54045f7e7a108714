// SPDX-License-Identifier: MIT
#include "ui/log_view.h"

#include "texts/catalogue.h"
#include "ui/looks.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace halvorn {

LogView::LogView(std::function<QFont()> font, QWidget* parent) : QPlainTextEdit(parent), _font(std::move(font))
{
    setReadOnly(true);
    setUndoRedoEnabled(false);  // only ever appended to: no undo history to keep
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    // Its colours are the window's style sheet's: a sheet of its own would style it anew.
    set_style(this, "Log.TText");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LogView::_take_font()
{
    if (!_font)
        return;
    setFont(_font());
    _font = nullptr;
}

void LogView::showEvent(QShowEvent* event)
{
    _take_font();
    QPlainTextEdit::showEvent(event);
}

QString LogView::_break_long_lines(QStringView text)
{
    // A line that never ends would make the panel lay out one ever-growing paragraph again on every
    // append; past LONG_LINE characters the panel starts a new line of its own.
    QString shown;
    shown.reserve(text.size() + text.size() / LONG_LINE + 1);
    _lines.feed(text, [&shown](QStringView run, bool ends) {
        shown += run;
        if (ends)
            shown += QLatin1Char('\n');
    });
    return shown;
}

void LogView::log(const QString& text)
{
    if (text.isEmpty())
        return;
    _take_font();  // before the first line is laid out
    // Appending through a cursor at the end keeps each append's cost independent of the log's length;
    // in an edit block the cursor does not lay out the last line to find where it stands.
    QTextCursor end(document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(_break_long_lines(text));
    end.endEditBlock();
    if (document()->characterCount() - _notice_length > KEEP + TRIM_STEP)
        _leave_out_oldest();
    // Scrolling lays out the lines it brings into view: once for all the appends before the window
    // next paints, not once for each.
    if (!_scroll_pending) {
        _scroll_pending = true;
        QMetaObject::invokeMethod(this, &LogView::_scroll_to_end, Qt::QueuedConnection);
    }
}

void LogView::_leave_out_oldest()
{
    // Whole lines go, from the oldest on, until KEEP characters of output are left; the first line
    // then says how much went since the log was cleared.
    QTextDocument* document = this->document();
    const int cut = document->findBlock(document->characterCount() - static_cast<int>(KEEP)).position();
    if (cut <= _notice_length)
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(static_cast<int>(_notice_length));
    cursor.setPosition(cut, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    _left_out += cut - _notice_length;

    constexpr double MEGABYTE = 1024.0 * 1024.0;
    QString notice = fill(text(_lang, QStringLiteral("log_left_out")), QStringLiteral("size"),
                          QString::number(static_cast<double>(_left_out) / MEGABYTE, 'f', 1));
    notice = fill(notice, QStringLiteral("kept"), QString::number(static_cast<double>(KEEP) / MEGABYTE));
    // In place of the line before, or as a new first line.
    cursor.setPosition(0);
    if (_notice_length > 0)
        cursor.setPosition(static_cast<int>(_notice_length) - 1, QTextCursor::KeepAnchor);
    cursor.insertText(_notice_length > 0 ? notice : notice + QLatin1Char('\n'));
    _notice_length = notice.size() + 1;
    cursor.endEditBlock();
}

void LogView::_scroll_to_end()
{
    _scroll_pending = false;
    // Scrolling a shown view moves its pixels, and to know how far, the panel lays out every line
    // between the old view and the new one: all the text appended since. With the view's updates
    // off it only takes the new place, and the view is painted anew when they are back on.
    viewport()->setUpdatesEnabled(false);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    viewport()->setUpdatesEnabled(true);
}

void LogView::clear_log()
{
    clear();
    _lines.reset();
    _left_out = 0;
    _notice_length = 0;
}

}  // namespace halvorn
