#include "ui/qt_translations.h"

#include "core/tool_location.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace halvorn {

QStringList QtTranslations::default_folders()
{
    return {QDir(app_dir()).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QtTranslations::QtTranslations(QStringList folders) : _folders(std::move(folders)) { }

QtTranslations::~QtTranslations() { _remove(); }

void QtTranslations::_remove()
{
    if (_file.isEmpty())
        return;
    QCoreApplication::removeTranslator(&_translator);
    _file.clear();
}

QString QtTranslations::use(const QString& lang)
{
    // Qt's texts are written in English; English needs no file.
    const QString wanted = lang == LANG_EN ? QString() : QStringLiteral("qtbase_%1.qm").arg(lang);
    for (const QString& folder : _folders) {
        if (wanted.isEmpty())
            break;
        const QString file = QDir(folder).filePath(wanted);
        if (file == _file)
            return _file;
        if (QFileInfo(file).isFile() && _translator.load(file)) {
            _remove();
            QCoreApplication::installTranslator(&_translator);
            _file = file;
            return _file;
        }
    }
    _remove();
    return {};
}

}  // namespace halvorn
