// SPDX-License-Identifier: MIT
// Undoes what Qt's file dialog writes into the shared "QtProject" user settings, so it leaves no state.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace halvorn {

// Qt's file dialog writes its history, last folder and view mode into the "QtProject" user settings
// when it is destroyed (the registry on Windows, QtProject.conf on Linux), settings that every Qt
// program of the user shares. Made before the dialog (it notes which of the store's registry keys,
// folders and file are missing), told just before the dialog is destroyed (it takes the store's
// keys), and destroyed just after, this undoes that write key by key: a key the dialog added is
// removed, a key it changed gets its value back, and every other key stays as it is then, whoever
// wrote it while the dialog was open. What was missing before the dialog goes again when it is empty.
// Only the user's own store is looked at and undone: a system-wide QtProject.conf or registry key
// that Qt reads behind it is not the user's, and its keys never count as the user's own.
class QtSettingsRollback {
public:
    QtSettingsRollback();
    ~QtSettingsRollback();
    void before_destruction();
    QtSettingsRollback(const QtSettingsRollback&) = delete;
    QtSettingsRollback& operator=(const QtSettingsRollback&) = delete;

private:
    QVariantMap _values;  // every key of the store, as it was
#ifdef _WIN32
    QString _missing_parent;  // the registry key under which _missing_key was absent
    QString _missing_key;  // the first level of Software\QtProject\OrganizationDefaults absent
#else
    QString _file;
    bool _existed = false;
    QByteArray _bytes;
    QStringList _missing_folders;  // made by the dialog's write, deepest last
#endif
};

}  // namespace halvorn
