// SPDX-License-Identifier: MIT
// Choosing a package by dropping its file on the window, or by starting the program with its path.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;
class QWidget;

namespace halvorn {

// What a drop needs of the window it lands on: whether a flash runs, and the package choice.
class PackageChooser {
public:
    virtual bool is_running() const = 0;
    virtual void choose_zip(const QString& path) = 0;

protected:
    ~PackageChooser() = default;
};

// The one local file a drag carries; nothing for several files, a folder, or anything that is not
// a local file.
std::optional<QString> dropped_file(const QMimeData& data);

// The file the program was started with: `arguments` (QCoreApplication::arguments()) holding exactly
// one argument after the program's name, naming an existing file. Its absolute path.
std::optional<QString> package_argument(const QStringList& arguments);

// Takes a file dropped on the window while it is idle and chooses it as the file dialog would.
class PackageDrop : public QObject {
public:
    // Lets `target` accept drops, each one chosen by `chooser`; the drop filter is a child of `target`.
    PackageDrop(QWidget& target, PackageChooser& chooser);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& _target;
    PackageChooser& _chooser;
};

}  // namespace halvorn
