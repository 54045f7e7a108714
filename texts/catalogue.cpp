// SPDX-License-Identifier: MIT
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
    // What {error} of invalid_zip says for the archive faults that have words here; any other
    // fault is told in the archive reader's own words.
    {u"zip_fault_not_zip",
     u"Файл не является ZIP-архивом.",
     u"The file is not a ZIP archive."},
    {u"zip_fault_inconsistent",
     u"Архив повреждён: его оглавление не сходится с содержимым.",
     u"The archive is damaged: its directory does not match its contents."},
    {u"zip_fault_read_error",
     u"Файл не удалось прочитать.",
     u"The file could not be read."},
    {u"zip_fault_crc_error",
     u"Архив повреждён: контрольная сумма (CRC) данных не совпадает.",
     u"The archive is damaged: a checksum (CRC) of its data does not match."},
    {u"zip_fault_no_file",
     u"Файл не найден.",
     u"The file does not exist."},
    {u"zip_fault_cannot_open",
     u"Файл не удалось открыть.",
     u"The file could not be opened."},
    {u"zip_fault_not_regular",
     u"Это не обычный файл (например, канал или устройство).",
     u"It is not a regular file (a pipe or a device, for example)."},
    {u"zip_fault_too_large",
     u"Файл больше {limit} МиБ: пакет прошивки не бывает таким большим.",
     u"The file is larger than {limit} MiB: no firmware package is that large."},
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
    // Linux: beside the program, then `esptool` on PATH.
    {u"esptool_or_path_missing_title",
     u"esptool не найден",
     u"esptool not found"},
    {u"esptool_or_path_missing",
     u"esptool нет ни рядом с программой, ни в PATH.\n\n"
     u"Установите esptool 5 или новее так, чтобы команда esptool была в PATH (pipx install esptool или выпуск Espressif для Linux "
     u"в /usr/local/bin; для службы станции — PATH её файла настроек), или положите его рядом с программой под именем esptool.exe.\n\n"
     u"Где искали:\n{path}\nesptool в PATH",
     u"esptool is neither beside the program nor on PATH.\n\n"
     u"Install esptool 5 or newer so that the command esptool is on PATH (pipx install esptool, or Espressif's Linux release "
     u"in /usr/local/bin; for a station's service, the PATH its configuration file sets), or put it beside the program as esptool.exe.\n\n"
     u"Looked for:\n{path}\nesptool on PATH"},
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
    // What esptool's output said went wrong: each cause's text, with what to do.
    {u"cause_tool_too_old_title",
     u"esptool.exe устарел",
     u"esptool.exe is too old"},
    {u"cause_tool_too_old",
     u"Рядом с программой лежит esptool версии {version}, а для прошивки нужен esptool 5 или новее: более старые версии не понимают команд программы.\n\n"
     u"Скачайте esptool 5 или новее со страницы выпусков Espressif (https://github.com/espressif/esptool/releases) и замените им старый esptool.exe.",
     u"The esptool beside the program is version {version}; flashing needs esptool 5 or newer, as older versions don't understand the program's commands.\n\n"
     u"Download esptool 5 or newer from Espressif's releases (https://github.com/espressif/esptool/releases) and put its esptool.exe in place of the old one."},
    {u"cause_tool_too_old_unknown",
     u"Рядом с программой лежит esptool версии ниже 5: он не понял команд программы. Для прошивки нужен esptool 5 или новее.\n\n"
     u"Скачайте esptool 5 или новее со страницы выпусков Espressif (https://github.com/espressif/esptool/releases) и замените им старый esptool.exe.",
     u"The esptool beside the program is older than version 5: it did not understand the program's commands. Flashing needs esptool 5 or newer.\n\n"
     u"Download esptool 5 or newer from Espressif's releases (https://github.com/espressif/esptool/releases) and put its esptool.exe in place of the old one."},
    {u"cause_port_busy",
     u"Порт {port} занят другой программой — например, монитором порта, терминалом или другой программой прошивки.\n\n"
     u"Закройте эту программу (или отключите её от порта) и попробуйте ещё раз.",
     u"Port {port} is in use by another program, such as a serial monitor, a terminal or another flashing tool.\n\n"
     u"Close that program (or disconnect it from the port) and try again."},
    {u"cause_port_denied",
     u"Нет доступа к порту {port}: в Linux плату открывает пользователь за компьютером, если это разрешает правило udev, "
     u"а иначе — только участники группы порта.\n\n"
     u"Установите пакет halvorn-flash: его правило (/lib/udev/rules.d/60-halvorn-flash.rules) открывает платы Espressif "
     u"пользователю за компьютером; затем отключите плату и подключите снова. Или добавьте себя в группу порта: "
     u"halvorn, если пакет установлен, иначе dialout (в некоторых системах — uucp): sudo usermod -aG dialout $USER, "
     u"выйдите из системы, войдите снова и попробуйте ещё раз.",
     u"You may not open port {port}: on Linux a board is open to the user at the computer when a udev rule allows it, "
     u"and otherwise only to the members of the port's group.\n\n"
     u"Install the halvorn-flash package: its rule (/lib/udev/rules.d/60-halvorn-flash.rules) opens Espressif boards to "
     u"the user at the computer; then unplug the board and plug it in again. Or add yourself to the port's group: "
     u"halvorn where the package is installed, else dialout (uucp on some systems): sudo usermod -aG dialout $USER, "
     u"log out, log in again and try again."},
    {u"cause_port_missing",
     u"Порт {port} не найден: похоже, плата отключена или после переподключения получила другой порт.\n\n"
     u"Подключите плату, выберите её порт заново и попробуйте ещё раз.",
     u"Port {port} was not found: the board seems to be unplugged, or it came back under another port.\n\n"
     u"Plug the board in, pick its port again and try again."},
    {u"cause_wrong_chip",
     u"На порту {port} отвечает чип {chip}, а не ESP32-S3: это другая плата.\n\n"
     u"Эта прошивка — для платы на ESP32-S3. Подключите нужную плату и выберите её порт.",
     u"The chip answering on port {port} is an {chip}, not an ESP32-S3: this is another board.\n\n"
     u"This firmware is for the ESP32-S3 board. Connect that board and pick its port."},
    {u"cause_connection_lost",
     u"Связь с платой на порту {port} прервалась: возможно, отсоединился кабель или плату перезагрузили.\n\n"
     u"Проверьте кабель и запустите прошивку ещё раз. Плате это не повредило: её загрузчик хранится в ПЗУ чипа, "
     u"которое запись не затрагивает, поэтому повторная попытка пройдёт.",
     u"The connection to the board on port {port} was lost: perhaps the cable came loose, or the board was reset.\n\n"
     u"Check the cable and flash again. The board has come to no harm: the chip's own loader is in its ROM, "
     u"which no write can touch, so a second try works."},
    // The log panel's first line once it has let the start of a long output go.
    {u"log_left_out",
     u"Начало вывода пропущено ({size} МБ): журнал хранит только последние {kept} МБ.",
     u"The start of the output is left out ({size} MB): the log keeps only the last {kept} MB."},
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
    // The console program, halvorn-flash.
    {u"console_help",
     u"halvorn-flash {version}: записывает ZIP-пакет прошивки Halvorn на платы ESP32-S3 через esptool.exe,\n"
     u"который лежит в той же папке, что и программа.\n\n"
     u"Запуск: halvorn-flash [параметры] ПАКЕТ.zip\n"
     u"        halvorn-flash --list-ports [--json]\n\n"
     u"Параметры:\n"
     u"  --port ПОРТ      порт платы (COM5, /dev/ttyACM0, rfc2217://хост:порт, socket://хост:порт);\n"
     u"                   можно указать несколько раз: платы прошиваются одновременно\n"
     u"  --all            все подключённые платы Espressif (★) одновременно\n"
     u"  --wait           производственная линия: прошивать каждую плату Espressif при подключении,\n"
     u"                   пока не нажато Ctrl+C\n"
     u"  --report ФАЙЛ    дописывать в ФАЙЛ (CSV) строку о каждой плате, как только она закончена:\n"
     u"                   время (UTC), компьютер, порт, гнездо USB, MAC, чип, ревизия, пакет, его SHA-256,\n"
     u"                   версия, версия esptool, результат, причина, секунды, журнал платы\n"
     u"  --report postgresql://пользователь@хост/база\n"
     u"                   общий отчёт линии станций: строка о каждой плате в таблицу halvorn_boards\n"
     u"                   (создаётся, если её нет), со станцией и ключом строки; пока сервер не отвечает,\n"
     u"                   строки ждут в файле очереди на станции и дописываются позже, каждая один раз\n"
     u"  --station ИМЯ    имя станции в общем отчёте (по умолчанию — имя компьютера)\n"
     u"  --spool ФАЙЛ     файл очереди общего отчёта (по умолчанию —\n"
     u"                   ~/.local/state/halvorn-flash/record-СТАНЦИЯ-….csv)\n"
     u"  --log-dir ПАПКА  журнал каждой платы в ПАПКЕ: MAC (или порт) и время начала (UTC) в имени файла\n"
     u"  --list-ports     показать порты так, как их показывает окно программы (★ — платы Espressif),\n"
     u"                   и гнездо каждого: USB-путь, в который включена плата\n"
     u"  --json           один объект JSON в строке (kind, port, value, time), итог последним\n"
     u"  --lang ru|en     язык сообщений (по умолчанию — язык системы)\n"
     u"  -h, --help       эта справка\n"
     u"  --version        версия программы\n\n"
     u"Без --port и --all берётся первый порт списка, если это плата Espressif (★).\n\n"
     u"Линия станций ведёт один общий отчёт: каждая станция называет себя (--station) и указывает\n"
     u"одну и ту же базу данных; строки всех станций попадают в одну таблицу, каждая один раз:\n"
     u"  halvorn-flash --wait --station st1 --log-dir logs --report postgresql://line@db.local/boards st.zip\n\n"
     u"Коды завершения:\n"
     u"  0  все платы прошиты\n"
     u"  2  устройство не обнаружено (в том числе: порт занят, нет доступа к порту, порта нет, другой чип)\n"
     u"  3  ошибка прошивки (в том числе: связь с платой прервалась)\n"
     u"  4  пакет отклонён\n"
     u"  5  неверная команда, нет esptool.exe или его версия ниже 5\n"
     u"  6  не удаётся записать отчёт (--report) или журналы плат (--log-dir), или строки\n"
     u"     остались в очереди общего отчёта\n"
     u"  130  остановлено по Ctrl+C до окончания\n"
     u"Для нескольких плат — наибольший код среди них.\n\n"
     u"Примеры:\n"
     u"  halvorn-flash --port COM5 station_V1.4.2.zip\n"
     u"  halvorn-flash --wait --report boards.csv station_V1.4.2.zip",
     u"halvorn-flash {version}: writes a Halvorn firmware ZIP package onto ESP32-S3 boards through esptool.exe,\n"
     u"which lies in the same folder as the program.\n\n"
     u"Usage: halvorn-flash [options] PACKAGE.zip\n"
     u"       halvorn-flash --list-ports [--json]\n\n"
     u"Options:\n"
     u"  --port PORT      the board's port (COM5, /dev/ttyACM0, rfc2217://host:port, socket://host:port);\n"
     u"                   may be given several times: the boards are flashed at the same time\n"
     u"  --all            every Espressif board (★) plugged in, at the same time\n"
     u"  --wait           production line: flash every Espressif board as it is plugged in,\n"
     u"                   until Ctrl+C\n"
     u"  --report FILE    append a CSV line on each board to FILE as soon as it ends: time (UTC), host,\n"
     u"                   port, USB seat, MAC, chip, revision, package, its SHA-256, version, esptool's\n"
     u"                   version, result, cause, seconds, the board's log\n"
     u"  --report postgresql://user@host/dbname\n"
     u"                   a line of stations' shared record: a row on each board in the table\n"
     u"                   halvorn_boards (made when missing), with the station and the row's key; while\n"
     u"                   the server does not answer, rows wait in the station's spool file and are\n"
     u"                   written later, each once\n"
     u"  --station NAME   the station's name in the shared record (default: the computer's name)\n"
     u"  --spool FILE     the shared record's spool file (default:\n"
     u"                   ~/.local/state/halvorn-flash/record-STATION-….csv)\n"
     u"  --log-dir DIR    each board's log in DIR, named by its MAC (or port) and start time (UTC)\n"
     u"  --list-ports     list the ports as the program's window shows them (★: Espressif boards),\n"
     u"                   each with its seat: the USB path the board is plugged into\n"
     u"  --json           one JSON object per line (kind, port, value, time), the outcome last\n"
     u"  --lang ru|en     language of the messages (default: the system's)\n"
     u"  -h, --help       this help\n"
     u"  --version        the program's version\n\n"
     u"Without --port and --all the first port listed is taken when it is an Espressif board (★).\n\n"
     u"A line of stations keeps one shared record: each station names itself (--station) and the same\n"
     u"database; every station's rows go into one table, each once:\n"
     u"  halvorn-flash --wait --station st1 --log-dir logs --report postgresql://line@db.local/boards st.zip\n\n"
     u"Exit codes:\n"
     u"  0  every board flashed\n"
     u"  2  device not found (also: the port busy, not allowed or gone, another chip)\n"
     u"  3  flash error (also: the connection to the board lost)\n"
     u"  4  package refused\n"
     u"  5  wrong command line, esptool.exe missing or older than version 5\n"
     u"  6  the report (--report) or the boards' logs (--log-dir) can't be written, or rows are\n"
     u"     left in the shared record's spool\n"
     u"  130  stopped by Ctrl+C before the end\n"
     u"With several boards: the highest of their codes.\n\n"
     u"Examples:\n"
     u"  halvorn-flash --port COM5 station_V1.4.2.zip\n"
     u"  halvorn-flash --wait --report boards.csv station_V1.4.2.zip"},
    {u"usage_hint",
     u"Справка: halvorn-flash --help",
     u"See halvorn-flash --help"},
    {u"usage_package",
     u"Укажите один ZIP-файл с прошивкой.",
     u"Name exactly one firmware ZIP file."},
    {u"usage_all_and_port",
     u"--all и --port вместе не указываются.",
     u"--all and --port can't be used together."},
    {u"usage_wait_and_port",
     u"--wait прошивает каждую подключаемую плату Espressif; --port с ним не указывается.",
     u"--wait flashes every Espressif board plugged in; it takes no --port."},
    {u"usage_needs_value",
     u"Параметру {value} нужно значение.",
     u"{value} needs a value."},
    {u"usage_unknown_option",
     u"Неизвестный параметр: {value}",
     u"Unknown option: {value}"},
    {u"usage_bad_port",
     u"Неверный порт: «{value}». Сетевой порт задаётся как rfc2217://хост:порт или socket://хост:порт.",
     u"Invalid port: “{value}”. A network port is rfc2217://host:port or socket://host:port."},
    {u"usage_bad_report",
     u"Неверный файл отчёта: «{value}».",
     u"Invalid report file: “{value}”."},
    {u"usage_bad_lang",
     u"Язык — ru или en, а не «{value}».",
     u"The language is ru or en, not “{value}”."},
    {u"console_log_dir_unusable",
     u"Журналы плат не записываются: {path} ({error}). Платы не прошиваются без журнала о них.",
     u"The boards' logs can't be written: {path} ({error}). No board is flashed without its log."},
    {u"console_log_failed",
     u"Журнал платы не дописывается в {path} ({error}). Прошивка продолжается; в отчёте журнал отмечен как "
     u"неполный.",
     u"The board's log can't be written on in {path} ({error}). The flash goes on; the report marks the log "
     u"incomplete."},
    {u"console_log_left_out",
     u"[halvorn-flash] Не записано ещё {size} байт: журнал платы ограничен {limit} байтами.",
     u"[halvorn-flash] {size} more bytes were left out: a board's log is kept to {limit} bytes."},
    {u"console_record_unusable",
     u"Общий отчёт не записывается: {uri} ({error}). Платы не прошиваются без отчёта о них.",
     u"The shared record can't be written: {uri} ({error}). No board is flashed without a report on it."},
    {u"console_record_bad_uri",
     u"Адрес общего отчёта не читается: {uri} ({error}). Адрес PostgreSQL выглядит так: "
     u"postgresql://пользователь@хост/база.",
     u"The shared record's address can't be read: {uri} ({error}). A PostgreSQL address looks like "
     u"postgresql://user@host/dbname."},
    {u"console_record_other_version",
     u"Таблица {table} в {uri} — другой версии ({version}), а эта программа пишет в таблицу версии {wanted}. "
     u"Укажите другую базу данных или поставьте на все станции линии одну версию программы. "
     u"Платы не прошиваются без отчёта о них.",
     u"The table {table} in {uri} is of another version ({version}); this program writes a table of version "
     u"{wanted}. Name another database, or give every station of the line the same version of the program. "
     u"No board is flashed without a report on it."},
    {u"console_record_no_database",
     u"Эта сборка halvorn-flash пишет отчёт только в CSV-файл, а не в PostgreSQL ({uri}). Укажите файл отчёта.",
     u"This build of halvorn-flash writes its report to a CSV file only, not to PostgreSQL ({uri}). Name a "
     u"report file."},
    {u"console_record_behind",
     u"Общий отчёт отстаёт: {error}. Строки ждут в {path} (сейчас {count}) и будут записаны, как только "
     u"сервер ответит; прошивка продолжается.",
     u"The shared record falls behind: {error}. Rows wait in {path} ({count} now) and are written as soon as "
     u"the server answers; flashing goes on."},
    {u"console_record_caught_up",
     u"Общий отчёт догнал линию: все строки записаны.",
     u"The shared record has caught up: every row is written."},
    {u"console_record_left",
     u"Не записаны в общий отчёт строк: {count}. Они ждут в {path}, и их запишет следующий запуск с этим "
     u"отчётом.",
     u"Rows not yet in the shared record: {count}. They wait in {path}; the next run with this record writes "
     u"them."},
    {u"console_package_missing",
     u"Пакет прошивки не найден: файла {path} не существует.",
     u"Firmware package not found: {path} does not exist."},
    {u"console_package_not_file",
     u"Пакет прошивки не найден: {path} — не файл.",
     u"Firmware package not found: {path} is not a file."},
    {u"console_esptool_missing",
     u"Положите esptool.exe в ту же папку, где находится {program}.\n\nОжидаемый путь:\n{path}",
     u"Put esptool.exe in the same folder as {program}.\n\nExpected path:\n{path}"},
    {u"console_no_board",
     u"Плата Espressif (★) не найдена. Найденные порты:\n{ports}\n"
     u"Подключите плату, укажите её порт (--port ПОРТ) или посмотрите все порты: halvorn-flash --list-ports",
     u"No Espressif board (★) found. Ports found:\n{ports}\n"
     u"Plug the board in, name its port (--port PORT), or see every port: halvorn-flash --list-ports"},
    {u"console_no_ports",
     u"  (нет)",
     u"  (none)"},
    {u"console_no_serial_ports",
     u"Последовательные порты не найдены.",
     u"No serial ports found."},
    {u"console_waiting",
     u"Ожидание плат Espressif. Подключайте платы по одной; остановка — Ctrl+C.",
     u"Waiting for Espressif boards. Plug them in one by one; Ctrl+C stops."},
    {u"console_plugged",
     u"Подключена плата на {port}",
     u"Board plugged in on {port}"},
    {u"console_plug_waits",
     u"Подключена плата на {port}; она будет прошита, когда закончится идущая там прошивка",
     u"Board plugged in on {port}; it is flashed when the flash running there ends"},
    {u"console_stopping",
     u"Остановка: прошивки прерываются, временные файлы удаляются.",
     u"Stopping: running flashes are ended, temporary files removed."},
    {u"console_unshown",
     u"Не показано после остановки: {size} КБ вывода esptool.",
     u"Not shown after the stop: {size} kB of esptool's output."},
    {u"console_count",
     u"Успешно: {passed}, с ошибкой: {failed}",
     u"Passed: {passed}, failed: {failed}"},
    {u"console_rate",
     u"{rate} КБ/с",
     u"{rate} kB/s"},
    {u"console_progress_boards",
     u"Плат: {count}, {values}",
     u"Boards: {count}, {values}"},
    {u"console_report_unusable",
     u"Отчёт не записывается: {path} ({error}). Платы не прошиваются без отчёта о них.",
     u"The report can't be written: {path} ({error}). No board is flashed without a report on it."},
    {u"console_report_failed",
     u"Отчёт не записывается: {path} ({error}). Линия остановлена: новые платы не прошиваются.",
     u"The report can't be written: {path} ({error}). The line is stopped: no more boards are flashed."},
    {u"console_report_foreign",
     u"Отчёт не дописывается: {path} начинается не с заголовка отчёта этой программы ({header}), и новые строки "
     u"не совпали бы с его столбцами. Укажите новый файл или отчёт, начатый этой программой. "
     u"Платы не прошиваются без отчёта о них.",
     u"The report is not appended to: {path} does not begin with this program's report header ({header}), so new "
     u"lines would not match its columns. Name a new file or a report this program began. "
     u"No board is flashed without a report on it."},
    {u"console_report_unfinished",
     u"Отчёт не дописывается: {path} оканчивается незаконченной строкой (её оставил прерванный запуск или другая "
     u"программа), и новая строка склеилась бы с ней. Допишите или удалите эту строку либо укажите другой файл. "
     u"Платы не прошиваются без отчёта о них.",
     u"The report is not appended to: {path} ends in an unfinished line (an interrupted run or another program "
     u"left it so), and the next line would be glued onto it. Finish or remove that line, or name another file. "
     u"No board is flashed without a report on it."},
    {u"console_report_not_file",
     u"Отчёт не записывается: {path} — не обычный файл (папка, устройство или канал), и строки о платах в нём не "
     u"сохранятся. Укажите файл. Платы не прошиваются без отчёта о них.",
     u"The report can't be written: {path} is not a regular file (a folder, a device or a pipe), so the boards' "
     u"lines would not be kept in it. Name a file. No board is flashed without a report on it."},
    {u"console_port_seat",
     u"гнездо {seat}",
     u"seat {seat}"},
    {u"console_seconds",
     u"{seconds} с",
     u"{seconds} s"},
    {u"console_column_port",
     u"Порт",
     u"Port"},
    {u"console_column_mac",
     u"MAC-адрес",
     u"MAC address"},
    {u"console_column_version",
     u"Версия",
     u"Version"},
    {u"console_column_result",
     u"Результат",
     u"Outcome"},
    {u"console_column_seconds",
     u"Секунды",
     u"Seconds"},
    {u"console_result_success",
     u"успешно",
     u"success"},
    {u"console_result_device_not_found",
     u"устройство не обнаружено",
     u"device not found"},
    {u"console_result_flash_error",
     u"ошибка прошивки",
     u"flash error"},
    {u"console_result_tool_too_old",
     u"esptool устарел",
     u"esptool too old"},
    {u"console_result_stopped",
     u"остановлено",
     u"stopped"},
    // An image that would end past the board's flash: the package's refusal.
    {u"image_past_flash",
     u"Образ прошивки не помещается во флеш-память: у плат ESP32-S3 её не больше {limit} МБ.\n{items}",
     u"A firmware image does not fit into the flash: ESP32-S3 boards have {limit} MB at most.\n{items}"},
    {u"image_past_flash_item",
     u"{name}: {size} МБ с адреса {offset}",
     u"{name}: {size} MB from {offset}"},
};
// clang-format on

}  // namespace

// Turns count rows, each a key with its Russian and English text, into two tables keyed by LANG_RU
// and LANG_EN. The result always has exactly those two entries. With a count of 0, both tables are
// empty but present, so a later lookup fails on the key, not on the language. The rows must point
// at count rows whose three strings are null-terminated UTF-16, because fromUtf16 reads up to the
// terminator. TEXTS below and ACCESSIBLE_TEXTS are both built this way from their own file's ROWS.
QHash<QString, TextTable> text_tables(const TextRow* rows, qsizetype count)
{
    // The two tables are filled side by side, so each key goes into both in the same step. This is
    // what keeps their key sets equal, which lets a caller switch language without any key
    // disappearing. For example, the row {"refresh", "Обновить", "Refresh"} yields "Обновить"
    // under "refresh" here and "Refresh" under "refresh" in the English table.
    TextTable ru;
    TextTable en;
    // The loop walks the pointer from the first row to one past the last, reading each row once,
    // in array order. Order only matters for a repeated key: insert replaces the earlier text, so
    // the later row wins in both tables, and each table still holds one entry per key.
    for (const TextRow* row = rows; row != rows + count; ++row) {
        // The key is converted once and reused for both inserts. The literals are already UTF-16,
        // so Cyrillic letters and marks such as ★, « » and “ ” need no other encoding step.
        // Placeholders like {port} are stored literally, for fill to replace later.
        const QString key = QString::fromUtf16(row->key);
        // An escaped \n in a literal is stored as a real line break, which message boxes and
        // console output show as a new line.
        ru.insert(key, QString::fromUtf16(row->ru));
        // If a row's English text were empty, the key would still be stored with an empty text.
        // text() returns that empty text as it is, while accessible_text treats it as absent and
        // falls back to the key.
        en.insert(key, QString::fromUtf16(row->en));
    }
    // The table is built from a list of language-and-table pairs. A language code other than these
    // two is absent, and text() checks for that before looking up any key.
    return {{LANG_RU, ru}, {LANG_EN, en}};
}

// The catalogue is built once, during static initialization, from this file's ROWS. Because it is
// const, it is only read afterwards, and no code can add or change a text at run time. Every
// lookup through text() goes to this table.
const QHash<QString, TextTable> TEXTS = text_tables(ROWS);

// Looks up the language, then the key, in TEXTS, and returns the stored text with its placeholders
// untouched. A caller fills each {name} with fill afterwards. For example, the English table and
// "status_checking" give "Connecting to ESP32-S3...". A missing language or key is treated as a
// programming error: debug builds stop at an assertion, and release builds get the key itself
// back, so a wrong but visible label appears instead of a blank.
QString text(const QString& lang, const QString& key)
{
    // constFind only searches and, unlike value(), builds no default table for a missing language.
    // The lookup is done in two steps so each assertion can report which part was missing: the
    // first reports the language, the second the key.
    const auto table = TEXTS.constFind(lang);
    // Q_ASSERT_X is active only while QT_NO_DEBUG is undefined. It reports "text" as the place and
    // the language as the message; qPrintable turns that QString into an 8-bit C string just for
    // the message.
    Q_ASSERT_X(table != TEXTS.constEnd(), "text", qPrintable(lang));
    // In release builds, an unknown language code such as "de" with key "refresh" returns
    // "refresh" instead of crashing.
    if (table == TEXTS.constEnd())
        return key;
    // The search is confined to the chosen language's table. Because text_tables inserts every key
    // into both tables, a key found in one language is also found in the other.
    const auto found = table->constFind(key);
    // This message names only the key, since the language was already checked above.
    Q_ASSERT_X(found != table->constEnd(), "text", qPrintable(key));
    // Presence is judged by the iterator, not by emptiness. A stored text is returned as it is,
    // including \n breaks and {name} placeholders. For example, "usage_unknown_option" in English
    // gives "Unknown option: {value}" and still needs fill. A key missing in release builds, such
    // as "no_such", comes back as "no_such".
    return found != table->constEnd() ? *found : key;
}

// Replaces every occurrence of {name} in the text with value and returns the result. The name is
// given without braces. Because the text is taken by value, the caller's string stays unchanged
// and the replacement works on the copy. A name with no matching placeholder is not an error: the
// text comes back unchanged, so a misspelled name leaves its placeholder visible.
QString fill(QString text, const QString& name, const QString& value)
{
    // The pattern is built as an opening brace, the name, then a closing brace. replace is
    // case-sensitive, replaces every match, and scans left to right without rescanning text it has
    // just inserted. So a value that itself contains {port} is not replaced again in this call,
    // but a later fill for "port" would replace it, which makes the order of fill calls matter. A
    // text with several names needs one call per name. For example, "Passed: {passed}, failed:
    // {failed}" filled with passed 3, then failed 1, gives "Passed: 3, failed: 1".
    return text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
}

}  // namespace halvorn
