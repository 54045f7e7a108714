// Choosing a package by dropping its file on the window, or by starting the program with its path.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace halvorn {

class ProgrammerApp;

// The one local file a drag carries; nothing for several files, a folder, or anything that is not
// a local file.
std::optional<QString> dropped_file(const QMimeData& data);

// The file the program was started with: `arguments` (QCoreApplication::arguments()) holding exactly
// one argument after the program's name, naming an existing file. Its absolute path.
std::optional<QString> package_argument(const QStringList& arguments);

// Takes a file dropped on the window while it is idle and chooses it as the file dialog would.
class PackageDrop : public QObject {
public:
    // Lets `window` accept drops; the drop filter is a child of the window.
    explicit PackageDrop(ProgrammerApp& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProgrammerApp& _window;
};

}  // namespace halvorn
