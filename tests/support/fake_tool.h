// SPDX-License-Identifier: MIT
// Drives the fake esptool from a test: what it prints and returns, and what it was given.
#pragma once

#include "core/ui_message.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace halvorn::test {

class FakeTool {
public:
    FakeTool();  // clears every earlier FAKE_* setting and starts a fresh record
    ~FakeTool();  // clears them again

    // The fake, built beside the test executables.
    static QString path();
    // The command echo the job logs before it runs the fake with `args`: the tool's path in the
    // system's own separators (backslashes on Windows), items joined unquoted.
    static QString echo(const QStringList& args);

    // FAKE_<phase>_<name>=value, phase being "CHECK" or "WRITE".
    void set(const char* phase, const char* name, const QByteArray& value = "1");
    // The exact bytes the phase prints; false (having said why) when they could not be stored, for
    // the test to check: QVERIFY(tool.print(...)).
    [[nodiscard]] bool print(const char* phase, const QByteArray& bytes);
    // Ask the fake to copy each image it is given into a folder; returns that folder.
    QString keep_images();

    // One entry per run of the fake: its arguments.
    QList<QStringList> runs() const;

private:
    QTemporaryDir _dir;
    QStringList _names;
};

// Everything waiting in the queue, oldest first.
QList<UiMessage> take_all(UiQueue& queue);

// "kind:text" or "progress:N" for readable comparisons.
QString describe(const UiMessage& message);
QStringList describe(const QList<UiMessage>& messages);

// The contents of a fixture of real esptool output.
QByteArray fixture(const QString& name);

}  // namespace halvorn::test
