// SPDX-License-Identifier: MIT
// The catalogue of every user-visible text, in Russian ("ru") and English ("en").
#pragma once

#include <QHash>
#include <QString>

namespace halvorn {

using TextTable = QHash<QString, QString>;

// Language code -> (text key -> text). Both languages hold the same keys.
extern const QHash<QString, TextTable> TEXTS;

// One text of a table, in both languages.
struct TextRow {
    const char16_t* key;
    const char16_t* ru;
    const char16_t* en;
};

// A table of texts as TEXTS is one, from its rows.
QHash<QString, TextTable> text_tables(const TextRow* rows, qsizetype count);
template <qsizetype N> QHash<QString, TextTable> text_tables(const TextRow (&rows)[N]) { return text_tables(rows, N); }

inline const QString LANG_RU = QStringLiteral("ru");
inline const QString LANG_EN = QStringLiteral("en");

// The text of `key` in `lang`. Asking for a key or language the catalogue lacks is a
// programming error.
QString text(const QString& lang, const QString& key);

// `text` with its placeholder {name} replaced by `value`, inserted as it is.
QString fill(QString text, const QString& name, const QString& value);

}  // namespace halvorn
