// SPDX-License-Identifier: MIT
// Where the console program writes: plain lines (piped), the same with one progress line redrawn
// in place (a terminal), or one JSON object per line (--json).
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace halvorn {

enum class OutputMode { plain, terminal, json };

// Standard output is a terminal (a console on Windows).
bool stdout_is_terminal();
// How many columns the terminal on standard output has; 0 when it does not say.
int terminal_columns();

class ConsoleOutput {
public:
    ConsoleOutput(OutputMode mode, std::FILE* out, std::FILE* err);
    ~ConsoleOutput() { flush(); }
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    OutputMode mode() const { return _mode; }

    // A line of text, prefixed "[port] " when `port` is not empty; not in JSON mode.
    void line(const QString& port, const QString& text);
    // A line on standard error, or on standard output in JSON mode as nothing: JSON says it as an object.
    void error_line(const QString& text);
    // {"kind":..., "port":..., "value":..., "time":...}; `port` null when empty. JSON mode only.
    void object(const QString& kind, const QString& port, const QJsonValue& value);
    // Lines of cells in columns as wide as their widest cell, two spaces apart. Not in JSON mode.
    void table(const QList<QStringList>& rows);
    // The terminal's progress line, redrawn in place; empty text takes it away. Terminal mode only.
    void progress(const QString& text);
    // Hands what was written to the system, whole. Standard error's lines go at once; standard
    // output's wait for this (or for 64 kB of them), so that a flood of lines costs one write a
    // turn, not one a line.
    void flush();

private:
    void write(std::FILE* stream, const QString& text);
    void clear_progress();

    OutputMode _mode;
    std::FILE* _out;
    std::FILE* _err;
    QString _progress;  // what the progress line shows now
    QByteArray _held;  // standard output's bytes not handed to the system yet
};

}  // namespace halvorn
