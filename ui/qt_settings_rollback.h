// Puts Qt's shared "QtProject" user settings back as they were, so the file dialog leaves no state.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace halvorn {

// Qt's file dialog writes its history, last folder and view mode into the "QtProject" user settings
// when it is destroyed (the registry on Windows, QtProject.conf on Linux) and reads them back when
// it is made. Made before the dialog and destroyed after it, this undoes that write: what did not
// exist is removed, what existed is put back.
class QtSettingsRollback {
public:
    QtSettingsRollback();
    ~QtSettingsRollback();
    QtSettingsRollback(const QtSettingsRollback&) = delete;
    QtSettingsRollback& operator=(const QtSettingsRollback&) = delete;

private:
#ifdef _WIN32
    QString _missing_parent;  // the registry key under which _missing_key was absent
    QString _missing_key;  // the first level of Software\QtProject\OrganizationDefaults\FileDialog absent
    QVariantMap _values;  // the FileDialog group, when it existed
#else
    QString _file;
    bool _existed = false;
    QByteArray _bytes;
    QStringList _missing_folders;  // made by the dialog's write, deepest last
#endif
};

}  // namespace halvorn
