#include "ui/qt_translations.h"

#include "core/tool_location.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cstring>

namespace halvorn {

namespace {

struct ToolkitText {
    const char* context;
    const char* english;  // as Qt's source writes it, & marking the menu key
    const char* russian;
};

// The texts of Qt's that the window can show: the one button of its boxes, and the context menus
// of the read-only log and package entry (all of each menu's entries, for an editable one too).
constexpr ToolkitText TOOLKIT_TEXTS[] = {
    {"QPlatformTheme", "OK", "ОК"},
    {"QDialogButtonBox", "OK", "ОК"},
    {"QWidgetTextControl", "&Undo", "&Отменить"},
    {"QWidgetTextControl", "&Redo", "&Повторить"},
    {"QWidgetTextControl", "Cu&t", "&Вырезать"},
    {"QWidgetTextControl", "&Copy", "&Копировать"},
    {"QWidgetTextControl", "Copy &Link Location", "Копировать &адрес ссылки"},
    {"QWidgetTextControl", "&Paste", "Вст&авить"},
    {"QWidgetTextControl", "Delete", "Удалить"},
    {"QWidgetTextControl", "Select All", "Выделить всё"},
    {"QLineEdit", "&Undo", "&Отменить"},
    {"QLineEdit", "&Redo", "&Повторить"},
    {"QLineEdit", "Cu&t", "&Вырезать"},
    {"QLineEdit", "&Copy", "&Копировать"},
    {"QLineEdit", "&Paste", "Вст&авить"},
    {"QLineEdit", "Delete", "Удалить"},
    {"QLineEdit", "Select All", "Выделить всё"},
};

}  // namespace

QString ToolkitTexts::translate(const char* context, const char* source_text, const char* disambiguation, int) const
{
    if (!context || !source_text || (disambiguation && *disambiguation))
        return {};
    for (const ToolkitText& text : TOOLKIT_TEXTS) {
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.english, source_text) == 0)
            return QString::fromUtf8(text.russian);
    }
    return {};
}

QStringList QtTranslations::default_folders()
{
    return {QDir(app_dir()).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QtTranslations::QtTranslations(QStringList folders) : _folders(std::move(folders)) { }

QtTranslations::~QtTranslations() { _remove(); }

void QtTranslations::_remove()
{
    if (!_file.isEmpty())
        QCoreApplication::removeTranslator(&_translator);
    if (_russian)
        QCoreApplication::removeTranslator(&_own);
    _file.clear();
    _russian = false;
}

QString QtTranslations::use(const QString& lang)
{
    // Qt's texts are written in English, which needs nothing; the program's own are Russian.
    if (lang != LANG_RU) {
        _remove();
        return {};
    }
    if (_russian)
        return _file;
    // Installed last, a translator is asked first: Qt's file above the program's own texts.
    QCoreApplication::installTranslator(&_own);
    _russian = true;
    for (const QString& folder : _folders) {
        const QString file = QDir(folder).filePath(QStringLiteral("qtbase_ru.qm"));
        if (QFileInfo(file).isFile() && _translator.load(file)) {
            QCoreApplication::installTranslator(&_translator);
            _file = file;
            break;
        }
    }
    return _file;
}

}  // namespace halvorn
