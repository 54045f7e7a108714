#include "texts/catalogue.h"

namespace halvorn {
namespace {

// \n in a text is a line break; the Russian texts use « », the English ones “ ”.
// Key, Russian, English: one line each, as the catalogue reads.
// clang-format off
constexpr TextRow ROWS[] = {
    {u"subtitle",
     u"Программа прошивки Halvorn",
     u"Halvorn firmware utility"},
    {u"firmware_card",
     u"ПРОШИВКА",
     u"FIRMWARE"},
    {u"firmware",
     u"ZIP-файл",
     u"ZIP file"},
    {u"browse",
     u"Выбрать ZIP",
     u"Select ZIP"},
    {u"version",
     u"Версия прошивки",
     u"Firmware version"},
    {u"port_card",
     u"УСТРОЙСТВО",
     u"DEVICE"},
    {u"port",
     u"COM-порт",
     u"COM port"},
    {u"refresh",
     u"Обновить",
     u"Refresh"},
    {u"device",
     u"Состояние",
     u"Status"},
    {u"flash",
     u"ПРОШИТЬ УСТРОЙСТВО",
     u"FLASH DEVICE"},
    {u"details",
     u"Подробности",
     u"Details"},
    {u"waiting_device",
     u"Ожидает проверки",
     u"Waiting for check"},
    {u"detected",
     u"ESP32-S3 обнаружен на {port}",
     u"ESP32-S3 detected on {port}"},
    {u"ready_badge",
     u"ГОТОВО",
     u"READY"},
    {u"working_badge",
     u"РАБОТА",
     u"WORKING"},
    {u"success_badge",
     u"УСПЕШНО",
     u"SUCCESS"},
    {u"error_badge",
     u"ОШИБКА",
     u"ERROR"},
    {u"status_ready",
     u"Выберите ZIP-файл и COM-порт, затем нажмите «ПРОШИТЬ УСТРОЙСТВО».",
     u"Select a ZIP file and COM port, then click “FLASH DEVICE”."},
    {u"status_checking",
     u"Подключение к ESP32-S3...",
     u"Connecting to ESP32-S3..."},
    {u"status_extracting",
     u"Подготовка файлов прошивки...",
     u"Preparing firmware files..."},
    {u"status_flashing",
     u"Запись прошивки. Не отключайте устройство от USB.",
     u"Writing firmware. Do not disconnect the device from USB."},
    {u"status_success",
     u"Готово! Прошивка успешно записана.",
     u"Done! Firmware was written successfully."},
    {u"status_error",
     u"Прошивка не выполнена.",
     u"Flashing was not completed."},
    {u"select_zip",
     u"Выберите ZIP-файл с прошивкой",
     u"Select firmware ZIP file"},
    {u"zip_filter",
     u"ZIP-файлы",
     u"ZIP files"},
    {u"all_files",
     u"Все файлы",
     u"All files"},
    {u"bad_zip_title",
     u"Ошибка архива",
     u"Archive error"},
    {u"bad_zip",
     u"В ZIP-файле отсутствуют необходимые файлы прошивки:\n{missing}",
     u"The ZIP file does not contain all required firmware files:\n{missing}"},
    {u"duplicate_zip",
     u"В ZIP-файле найдено несколько подходящих файлов:\n{items}\n\nОставьте только один файл каждого типа.",
     u"The ZIP contains multiple matching files:\n{items}\n\nKeep only one file of each type."},
    {u"invalid_zip",
     u"Не удалось открыть ZIP-файл:\n{error}",
     u"Could not open ZIP file:\n{error}"},
    {u"zip_missing_title",
     u"Прошивка не выбрана",
     u"Firmware not selected"},
    {u"zip_missing",
     u"Сначала выберите ZIP-файл с прошивкой.",
     u"Select a firmware ZIP file first."},
    {u"port_missing_title",
     u"COM-порт не выбран",
     u"COM port not selected"},
    {u"port_missing",
     u"Выберите COM-порт устройства.",
     u"Select the device COM port."},
    {u"esptool_missing_title",
     u"esptool.exe не найден",
     u"esptool.exe not found"},
    {u"esptool_missing",
     u"Положите esptool.exe в ту же папку, где находится Halvorn-Programmer.exe.\n\nОжидаемый путь:\n{path}",
     u"Put esptool.exe in the same folder as Halvorn-Programmer.exe.\n\nExpected path:\n{path}"},
    {u"device_not_found_title",
     u"Устройство не обнаружено",
     u"Device not detected"},
    {u"device_not_found",
     u"ESP32-S3 не обнаружен на {port}.\n\nПроверьте USB-подключение и выбранный COM-порт. При необходимости переведите плату в режим загрузчика.",
     u"ESP32-S3 was not detected on {port}.\n\nCheck the USB connection and selected COM port. If necessary, put the board into bootloader mode."},
    {u"success_title",
     u"Прошивка завершена",
     u"Flashing complete"},
    {u"success_msg",
     u"Прошивка успешно записана.\n\nУстройство перезагружено и готово к работе.",
     u"Firmware was written successfully.\n\nThe device has restarted and is ready to use."},
    {u"error_title",
     u"Ошибка прошивки",
     u"Flashing error"},
    {u"close_running_title",
     u"Идёт прошивка",
     u"Flashing in progress"},
    {u"close_running",
     u"Сейчас выполняется запись прошивки.\n\nДождитесь окончания операции и не отключайте устройство от USB.",
     u"Firmware is currently being written.\n\nWait until the operation is complete and do not disconnect the device from USB."},
    {u"port_lister_missing",
     u"Не удаётся получить список COM-портов: эта сборка программы сделана без модуля Qt Serial Port.\n\n"
     u"Используйте сборку программы, в которую входит Qt Serial Port.",
     u"Serial (COM) ports can't be listed: this build of the program was made without Qt Serial Port.\n\n"
     u"Use a build of the program that includes Qt Serial Port."},
};
// clang-format on

}  // namespace

QHash<QString, TextTable> text_tables(const TextRow* rows, qsizetype count)
{
    TextTable ru;
    TextTable en;
    for (const TextRow* row = rows; row != rows + count; ++row) {
        const QString key = QString::fromUtf16(row->key);
        ru.insert(key, QString::fromUtf16(row->ru));
        en.insert(key, QString::fromUtf16(row->en));
    }
    return {{LANG_RU, ru}, {LANG_EN, en}};
}

const QHash<QString, TextTable> TEXTS = text_tables(ROWS);

QString text(const QString& lang, const QString& key)
{
    const auto table = TEXTS.constFind(lang);
    Q_ASSERT_X(table != TEXTS.constEnd(), "text", qPrintable(lang));
    if (table == TEXTS.constEnd())
        return key;
    const auto found = table->constFind(key);
    Q_ASSERT_X(found != table->constEnd(), "text", qPrintable(key));
    return found != table->constEnd() ? *found : key;
}

QString fill(QString text, const QString& name, const QString& value)
{
    return text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
}

}  // namespace halvorn
