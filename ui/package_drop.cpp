// SPDX-License-Identifier: MIT
#include "ui/package_drop.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace halvorn {

// Returns nothing unless there is exactly one URL, it is local, and it names an existing file; the
// path is then made absolute.
std::optional<QString> dropped_file(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    const QFileInfo file(urls.first().toLocalFile());
    if (!file.isFile())
        return std::nullopt;
    return file.absoluteFilePath();
}

std::optional<QString> package_argument(const QStringList& arguments)
{
    // Accepts only the program name plus one argument, so "halvorn pkg.zip" passes, while no
    // arguments or two fail.
    if (arguments.size() != 2)
        return std::nullopt;
    const QFileInfo file(arguments.at(1));
    if (!file.isFile())
        return std::nullopt;
    return file.absoluteFilePath();
}

// Being the target's child, the filter is destroyed with the target, so _target never outlives the
// widget it refers to.
PackageDrop::PackageDrop(QWidget& target, PackageChooser& chooser)
    : QObject(&target), _target(target), _chooser(chooser)
{
    target.setAcceptDrops(true);
    target.installEventFilter(this);
}

bool PackageDrop::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other watched object pass through untouched.
    if (watched != &_target)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Refused drags show the "no drop" cursor: during a flash, as the disabled browse button.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!_chooser.is_running() && dropped_file(*drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Returning true consumes the drag, so the target's own handling cannot change the answer.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<QString> file = dropped_file(*drop->mimeData());
        // Checked again at the drop, because a flash may have started after the drag entered.
        if (_chooser.is_running() || !file) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // A box opened inside the drop would keep the dragging program (the file manager) waiting.
        QTimer::singleShot(0, this, [this, path = *file] {
            // A flash may start between the drop and this call, so it is checked once more; the
            // queued call is dropped if the filter goes first.
            if (!_chooser.is_running())
                _chooser.choose_zip(path);
        });
        return true;
    }
    default:
        return false;
    }
}

}  // namespace halvorn
