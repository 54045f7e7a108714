// The log panel: read-only text that is only ever appended to, breaking lines too long to lay out cheaply.
#pragma once

#include <QFont>
#include <QPlainTextEdit>

#include <functional>

namespace halvorn {

class LogView : public QPlainTextEdit {
public:
    // The longest line the panel holds before it breaks the line itself.
    static constexpr qsizetype LONG_LINE = 4096;

    // `font` gives the panel's font the first time the panel is shown or given text: choosing it
    // looks through the system's fonts, which a panel hidden at start need not wait for.
    explicit LogView(std::function<QFont()> font, QWidget* parent = nullptr);

    // Appends `text` and scrolls to the end.
    void log(const QString& text);
    void clear_log();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _take_font();
    QString _break_long_lines(const QString& text);
    void _scroll_to_end();

    std::function<QFont()> _font;  // until the panel has taken it
    qsizetype _line_length = 0;  // characters in the last line
    bool _scroll_pending = false;  // a scroll to the end is queued
};

}  // namespace halvorn
