// The log panel: read-only text that is only ever appended to, breaking lines too long to lay out cheaply.
#pragma once

#include <QPlainTextEdit>

namespace halvorn {

class LogView : public QPlainTextEdit {
public:
    // The longest line the panel holds before it breaks the line itself.
    static constexpr qsizetype LONG_LINE = 4096;

    explicit LogView(QWidget* parent = nullptr);

    // Appends `text` and scrolls to the end.
    void log(const QString& text);
    void clear_log();

private:
    QString _break_long_lines(const QString& text);
    void _scroll_to_end();

    qsizetype _line_length = 0;  // characters in the last line
    bool _scroll_pending = false;  // a scroll to the end is queued
};

}  // namespace halvorn
