// SPDX-License-Identifier: MIT
// The log panel: read-only text that is only ever appended to, breaking lines too long to lay out
// cheaply, and keeping the last few megabytes of a long output with a first line that says how
// much of it was left out.
#pragma once

#include "core/line_splitter.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QString>

#include <functional>

namespace halvorn {

class LogView : public QPlainTextEdit {
public:
    // The longest line the panel holds before it breaks the line itself.
    static constexpr qsizetype LONG_LINE = 4096;
    // The most characters of output the panel holds: a real esptool run prints a few kilobytes, a
    // tool that floods its output would otherwise take the computer's memory. The document copies
    // what it holds into a fresh buffer once as much has gone from its start, a pause of the
    // window's thread that grows with KEEP.
    static constexpr qsizetype KEEP = 1024 * 1024;
    // How far past KEEP the output grows before its oldest lines go: a removal every few appends,
    // each short, rather than one for every append.
    static constexpr qsizetype TRIM_STEP = 64 * 1024;

    // `font` gives the panel's font the first time the panel is shown or given text: choosing it
    // looks through the system's fonts, which a panel hidden at start need not wait for.
    explicit LogView(std::function<QFont()> font, QWidget* parent = nullptr);

    // The language of the panel's own line about what it left out.
    void set_language(const QString& lang) { _lang = lang; }
    // Appends `text` and scrolls to the end.
    void log(const QString& text);
    void clear_log();
    // Characters of output left out at the start since the log was last cleared.
    qint64 left_out() const { return _left_out; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _take_font();
    QString _break_long_lines(QStringView text);
    void _scroll_to_end();
    void _leave_out_oldest();

    std::function<QFont()> _font;  // until the panel has taken it
    QString _lang = QStringLiteral("ru");
    LineSplitter _lines{LONG_LINE};  // where the last line stands
    bool _scroll_pending = false;  // a scroll to the end is queued
    qint64 _left_out = 0;
    qsizetype _notice_length = 0;  // the line about what was left out, with its line end; 0 while there is none
};

}  // namespace halvorn
