#include "ui/qt_settings_rollback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace halvorn {
namespace {

const QString ORGANIZATION = QStringLiteral("QtProject");
const QString GROUP = QStringLiteral("FileDialog");

}  // namespace

#ifdef _WIN32

// QSettings(UserScope, "QtProject") keeps an organization's own values under OrganizationDefaults.
QtSettingsRollback::QtSettingsRollback()
{
    QString parent = QStringLiteral("HKEY_CURRENT_USER\\Software");
    for (const QString& level : {ORGANIZATION, QStringLiteral("OrganizationDefaults"), GROUP}) {
        if (!QSettings(parent, QSettings::NativeFormat).childGroups().contains(level, Qt::CaseInsensitive)) {
            _missing_parent = parent;
            _missing_key = level;
            return;
        }
        parent += QLatin1Char('\\') + level;
    }
    QSettings group(parent, QSettings::NativeFormat);
    for (const QString& key : group.allKeys())
        _values.insert(key, group.value(key));
}

QtSettingsRollback::~QtSettingsRollback()
{
    if (!_missing_key.isEmpty()) {
        QSettings(_missing_parent, QSettings::NativeFormat).remove(_missing_key);
        return;
    }
    QSettings settings(QSettings::UserScope, ORGANIZATION);
    settings.remove(GROUP);
    settings.beginGroup(GROUP);
    for (auto value = _values.cbegin(); value != _values.cend(); ++value)
        settings.setValue(value.key(), value.value());
}

#else

QtSettingsRollback::QtSettingsRollback() : _file(QSettings(QSettings::UserScope, ORGANIZATION).fileName())
{
    QFile file(_file);
    _existed = file.exists();
    if (_existed) {
        if (file.open(QIODevice::ReadOnly))
            _bytes = file.readAll();
        return;
    }
    for (QString folder = QFileInfo(_file).absolutePath(); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).absolutePath())
        _missing_folders.prepend(folder);
}

QtSettingsRollback::~QtSettingsRollback()
{
    if (_existed) {
        QFile current(_file);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == _bytes)
            return;
        QSaveFile restored(_file);
        if (restored.open(QIODevice::WriteOnly) && restored.write(_bytes) == _bytes.size())
            restored.commit();
        return;
    }
    QFile::remove(_file);
    // Only folders left empty go: whatever else came into them meanwhile stays.
    for (auto folder = _missing_folders.crbegin(); folder != _missing_folders.crend(); ++folder)
        QDir().rmdir(*folder);
}

#endif

}  // namespace halvorn
