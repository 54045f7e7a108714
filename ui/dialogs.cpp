// SPDX-License-Identifier: MIT
#include "ui/dialogs.h"

#include "ui/qt_settings_rollback.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QScopeGuard>

#include <memory>

namespace halvorn {
// The text is shown exactly as given, never read as markup: a job's error can begin with a member
// name taken from the archive.
void SystemDialogs::_show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    _boxes.append(&box);
    const auto closed = qScopeGuard([this] { _boxes.removeLast(); });
    box.exec();
}

void SystemDialogs::close_latest_box()
{
    for (auto box = _boxes.crbegin(); box != _boxes.crend(); ++box) {
        if (*box && (*box)->isVisible()) {
            (*box)->done(QMessageBox::Ok);
            return;
        }
    }
}

QString SystemDialogs::open_file(QWidget* parent, const QString& title, const QString& filters)
{
    // The program keeps no state of its own, and leaves none of Qt's behind either: the dialog
    // writes its state as it is destroyed, and only that write is undone.
    QtSettingsRollback leave_no_state;
    auto dialog = std::make_unique<QFileDialog>(parent, title, QString(), filters);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QString chosen = dialog->exec() == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    leave_no_state.before_destruction();
    dialog.reset();
    return chosen;
}

void SystemDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    _show_box(parent, QMessageBox::Warning, title, text);
}

void SystemDialogs::error(QWidget* parent, const QString& title, const QString& text)
{
    _show_box(parent, QMessageBox::Critical, title, text);
}

void SystemDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    _show_box(parent, QMessageBox::Information, title, text);
}

template <typename Show> auto CountedDialogs::_counted(Show show)
{
    ++_open;
    const auto closed = qScopeGuard([this] { --_open; });
    return show();
}

QString CountedDialogs::open_file(QWidget* parent, const QString& title, const QString& filters)
{
    return _counted([&] { return _inner.open_file(parent, title, filters); });
}

void CountedDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    _counted([&] { _inner.warning(parent, title, text); });
}

void CountedDialogs::error(QWidget* parent, const QString& title, const QString& text)
{
    _counted([&] { _inner.error(parent, title, text); });
}

void CountedDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    _counted([&] { _inner.information(parent, title, text); });
}

void CountedDialogs::close_latest_box() { _inner.close_latest_box(); }

}  // namespace halvorn
