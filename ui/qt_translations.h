// Qt's own texts (the boxes' buttons, the log's context menu, Qt's file dialog) in the window's language.
#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

namespace halvorn {

class QtTranslations {
public:
    // Where qtbase_<lang>.qm is looked for, in order: "translations" beside the executable (what the
    // Windows package carries), then Qt's own translations folder.
    static QStringList default_folders();

    explicit QtTranslations(QStringList folders = default_folders());
    ~QtTranslations();  // the application no longer uses the translation

    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Installs Qt's translation for `lang` on the application, or none for English or when no file is
    // found (Qt's texts then stay English). The file in use, or empty text.
    QString use(const QString& lang);

private:
    void _remove();

    QStringList _folders;
    QTranslator _translator;
    QString _file;
};

}  // namespace halvorn
