// SPDX-License-Identifier: MIT
// Qt's own texts (the boxes' buttons, the context menus of the log and the package entry, Qt's file
// dialog) in the window's language.
#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

namespace halvorn {

// The program's own Russian for the few texts of Qt's that the window shows where Qt's translation
// file is not there (the Windows package carries none): the boxes' OK and the entries' context
// menus. Where qtbase_ru.qm is found, its texts come first.
class ToolkitTexts final : public QTranslator {
public:
    QString translate(const char* context, const char* source_text, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

class QtTranslations {
public:
    // Where qtbase_ru.qm is looked for, in order: "translations" beside the executable, then Qt's
    // own translations folder.
    static QStringList default_folders();

    explicit QtTranslations(QStringList folders = default_folders());
    ~QtTranslations();  // the application no longer uses the translation

    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Installs Qt's texts for `lang` on the application: none for English; for Russian the
    // program's own ToolkitTexts and, above them, Qt's file when one is found. The file in use, or
    // empty text.
    QString use(const QString& lang);

private:
    void _remove();

    QStringList _folders;
    ToolkitTexts _own;
    QTranslator _translator;
    bool _russian = false;
    QString _file;
};

}  // namespace halvorn
