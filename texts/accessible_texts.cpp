// SPDX-License-Identifier: MIT
#include "texts/accessible_texts.h"

namespace halvorn {
namespace {

// {name} placeholders are filled as in the catalogue.
// clang-format off
constexpr TextRow ROWS[] = {
    {u"language_ru", u"Русский", u"Russian"},
    {u"language_en", u"Английский", u"English"},
    {u"language_description", u"Язык окна", u"Window language"},
    {u"zip_description",
     u"Путь к выбранному ZIP-файлу прошивки. ZIP-файл можно также перетащить в окно.",
     u"Path of the chosen firmware ZIP file. A ZIP file can also be dropped onto the window."},
    {u"version_value", u"Версия прошивки: {version}", u"Firmware version: {version}"},
    {u"version_unknown", u"не определена", u"unknown"},
    {u"port_description",
     u"Порт, к которому подключена плата. Список обновляется сам, когда плату подключают или отключают; "
     u"★ отмечает вероятную ESP32.",
     u"The port the board is connected to. The list updates itself when a board is plugged in or out; "
     u"★ marks a likely ESP32."},
    {u"device_dot", u"Индикатор устройства: {state}", u"Device indicator: {state}"},
    {u"dot_unchecked", u"не проверено", u"not checked"},
    {u"dot_checking", u"идёт проверка", u"checking"},
    {u"dot_detected", u"обнаружено", u"detected"},
    {u"dot_failed", u"ошибка", u"error"},
    {u"status_badge", u"Статус: {badge}", u"Status: {badge}"},
    {u"progress", u"Ход прошивки", u"Flashing progress"},
    {u"progress_value", u"Выполнено {percent} %", u"{percent}% done"},
    {u"log", u"Журнал прошивки", u"Flashing log"},
    {u"log_description", u"Что выводит esptool во время прошивки", u"What esptool prints while flashing"},
    {u"details_show", u"Показать журнал прошивки", u"Show the flashing log"},
    {u"details_hide", u"Скрыть журнал прошивки", u"Hide the flashing log"},
};
// clang-format on

}  // namespace

// The accessible texts are built from this file's own ROWS, kept apart from the catalogue's table.
// A key here, such as "progress" or "log", can be found only through accessible_text and never
// through text(). The ROWS array here and the one in the catalogue each sit in their own unnamed
// namespace, so they do not clash.
const QHash<QString, TextTable> ACCESSIBLE_TEXTS = text_tables(ROWS);

QString accessible_text(const QString& lang, const QString& key)
{
    // value() on a missing language gives an empty table, and value() on a missing key gives an
    // empty string. So one emptiness test covers both kinds of miss.
    const QString found = ACCESSIBLE_TEXTS.value(lang).value(key);
    // Debug builds stop here and report the language and key joined by a slash, for example
    // en/no_such. Release builds skip the check. Any stored text that is empty counts as absent
    // too.
    Q_ASSERT_X(!found.isEmpty(), "accessible_text", qPrintable(lang + QLatin1Char('/') + key));
    // In release builds, a missing entry returns the key itself, so the caller still gets a
    // non-empty name. For example, accessible_text for the English table and "dot_failed" gives
    // "error", while "no_such" gives "no_such".
    return found.isEmpty() ? key : found;
}

}  // namespace halvorn
