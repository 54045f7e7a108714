// SPDX-License-Identifier: MIT
// The window's modal dialogs, behind an interface so tests can answer and record them.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

namespace halvorn {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen file's path, or empty text when the user cancels. `filters` in Qt's
    // "Name (*.ext);;Other (*.*)" form.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& filters) = 0;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;

    // Closes the latest box still open, as its button would, when what it says no longer holds;
    // its call returns once the caller is back in the box's own event loop.
    virtual void close_latest_box() = 0;
};

// Qt's own file dialog (the system's on Windows) and message boxes, all showing their text as plain text.
class SystemDialogs : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& title, const QString& filters) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void close_latest_box() override;

private:
    void _show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

    QList<QPointer<QMessageBox>> _boxes;  // open, oldest first
};

// Passes every dialog on to another Dialogs, knowing meanwhile whether one of them is open.
class CountedDialogs : public Dialogs {
public:
    explicit CountedDialogs(Dialogs& inner) : _inner(inner) { }

    bool any_open() const { return _open > 0; }

    QString open_file(QWidget* parent, const QString& title, const QString& filters) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void close_latest_box() override;

private:
    template <typename Show> auto _counted(Show show);

    Dialogs& _inner;
    int _open = 0;
};

}  // namespace halvorn
