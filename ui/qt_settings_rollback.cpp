// SPDX-License-Identifier: MIT
#include "ui/qt_settings_rollback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace halvorn {
namespace {

const QString ORGANIZATION = QStringLiteral("QtProject");

// The user's own "QtProject" store alone. Qt reads a system-wide one behind it (a QtProject.conf in
// XDG_CONFIG_DIRS' folders, HKEY_LOCAL_MACHINE's QtProject key), whose keys are neither the dialog's
// to have written nor the user's to have had.
class UserSettings : public QSettings {
public:
    UserSettings() : QSettings(QSettings::UserScope, ORGANIZATION) { setFallbacksEnabled(false); }
};

QVariantMap values_of(const QSettings& settings)
{
    QVariantMap values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Puts `settings` back to `before` for the keys that differ; true when any did.
bool undo_changes(QSettings& settings, const QVariantMap& before)
{
    bool undone = false;
    for (const QString& key : settings.allKeys()) {
        if (!before.contains(key)) {
            settings.remove(key);
            undone = true;
        }
    }
    for (auto value = before.cbegin(); value != before.cend(); ++value) {
        if (!settings.contains(value.key()) || settings.value(value.key()) != value.value()) {
            settings.setValue(value.key(), value.value());
            undone = true;
        }
    }
    settings.sync();
    return undone;
}

}  // namespace

#ifdef _WIN32

// QSettings(UserScope, "QtProject") keeps an organization's own values under OrganizationDefaults.
// Opening the store for writing makes its registry keys, so what is missing is looked at first.
QtSettingsRollback::QtSettingsRollback()
{
    QString parent = QStringLiteral("HKEY_CURRENT_USER\\Software");
    for (const QString& level : {ORGANIZATION, QStringLiteral("OrganizationDefaults")}) {
        if (!QSettings(parent, QSettings::NativeFormat).childGroups().contains(level, Qt::CaseInsensitive)) {
            _missing_parent = parent;
            _missing_key = level;
            return;
        }
        parent += QLatin1Char('\\') + level;
    }
}

void QtSettingsRollback::before_destruction() { _values = values_of(UserSettings()); }

QtSettingsRollback::~QtSettingsRollback()
{
    {
        UserSettings settings;
        undo_changes(settings, _values);
    }
    // A key the write made goes again once nothing is left under it.
    if (!_missing_key.isEmpty() &&
        QSettings(_missing_parent + QLatin1Char('\\') + _missing_key, QSettings::NativeFormat).allKeys().isEmpty())
        QSettings(_missing_parent, QSettings::NativeFormat).remove(_missing_key);
}

#else

QtSettingsRollback::QtSettingsRollback() : _file(UserSettings().fileName())
{
    for (QString folder = QFileInfo(_file).absolutePath(); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).absolutePath())
        _missing_folders.prepend(folder);
}

void QtSettingsRollback::before_destruction()
{
    _values = values_of(UserSettings());
    QFile file(_file);
    _existed = file.exists();
    if (_existed && file.open(QIODevice::ReadOnly))
        _bytes = file.readAll();
}

QtSettingsRollback::~QtSettingsRollback()
{
    bool undone = false;
    bool empty = false;
    {
        UserSettings settings;
        undone = undo_changes(settings, _values);
        empty = settings.allKeys().isEmpty();
    }
    if (!_existed) {
        if (!empty)
            return;  // another program's keys came in meanwhile
        QFile::remove(_file);
        // Only folders left empty go: whatever else came into them meanwhile stays.
        for (auto folder = _missing_folders.crbegin(); folder != _missing_folders.crend(); ++folder)
            QDir().rmdir(*folder);
        return;
    }
    // The keys are back; so are the file's own bytes (its order, comments and spelling of values),
    // as long as nobody else has changed a key since.
    if (undone && values_of(QSettings(_file, QSettings::IniFormat)) == _values) {
        QSaveFile restored(_file);
        if (restored.open(QIODevice::WriteOnly) && restored.write(_bytes) == _bytes.size())
            restored.commit();
    }
}

#endif

}  // namespace halvorn
