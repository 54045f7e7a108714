// SPDX-License-Identifier: MIT
#include "ui/qt_translations.h"

#include "core/tool_location.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace halvorn {

namespace {

struct ToolkitText {
    const char* english;  // as Qt's source writes it, & marking the menu key
    const char* russian;
};

// The texts of Qt's that the window can show: the one button of its boxes (as Qt's theme and its
// button box name it), and the context menus of the read-only log and package entry (all of each
// menu's entries, for an editable one too; the log's menu comes from its text control).
constexpr const char* BUTTON_CONTEXTS[] = {"QPlatformTheme", "QDialogButtonBox"};
constexpr ToolkitText BUTTON_TEXTS[] = {{"OK", "ОК"}};
constexpr const char* MENU_CONTEXTS[] = {"QWidgetTextControl", "QLineEdit"};
constexpr ToolkitText MENU_TEXTS[] = {
    {"&Undo", "&Отменить"},
    {"&Redo", "&Повторить"},
    {"Cu&t", "&Вырезать"},
    {"&Copy", "&Копировать"},
    {"Copy &Link Location", "Копировать &адрес ссылки"},
    {"&Paste", "Вст&авить"},
    {"Delete", "Удалить"},
    {"Select All", "Выделить всё"},
};

template <std::size_t C, std::size_t T>
const char* russian_of(const char* const (&contexts)[C], const ToolkitText (&texts)[T], const char* context,
                       const char* source_text)
{
    if (std::none_of(std::begin(contexts), std::end(contexts),
                     [context](const char* known) { return std::strcmp(known, context) == 0; }))
        return nullptr;
    for (const ToolkitText& text : texts) {
        if (std::strcmp(text.english, source_text) == 0)
            return text.russian;
    }
    return nullptr;
}

}  // namespace

QString ToolkitTexts::translate(const char* context, const char* source_text, const char* disambiguation, int) const
{
    if (!context || !source_text || (disambiguation && *disambiguation))
        return {};
    const char* russian = russian_of(BUTTON_CONTEXTS, BUTTON_TEXTS, context, source_text);
    if (!russian)
        russian = russian_of(MENU_CONTEXTS, MENU_TEXTS, context, source_text);
    return russian ? QString::fromUtf8(russian) : QString();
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
