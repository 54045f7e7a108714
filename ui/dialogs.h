// The window's modal dialogs, behind an interface so tests can answer and record them.
#pragma once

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
};

// Qt's own file dialog (the system's on Windows) and message boxes, all showing their text as plain text.
class SystemDialogs : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& title, const QString& filters) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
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

private:
    template <typename Show> auto _counted(Show show);

    Dialogs& _inner;
    int _open = 0;
};

}  // namespace halvorn
