// SPDX-License-Identifier: MIT
// halvorn-flash end to end: the program run as a process beside the fake esptool, its ports from a
// file the test rewrites (plugging and unplugging boards), its output read as a user or a script
// reads it.
//
// | case                        | what it guards                                                   |
// |-----------------------------|------------------------------------------------------------------|
// | one_board                   | the best Espressif port taken, echo, texts, outcome last, piped  |
// | trailing_blank              | a package name ending in a blank is the file checked and flashed |
// | exit_codes                  | each refusal and outcome its code and last line, checks' order   |
// | several_boards_one_failing  | parallel jobs, own temporary folders, prefixes, table, exit code |
// | all_and_network_ports       | --all takes every Espressif port; network ports passed as given  |
// | one_board_two_names         | a port named twice in two ways: one job, under the first name    |
// | json_lines                  | every line a JSON object whatever the tool prints, outcome last  |
// | failure_causes              | each real failure: its own line in both languages, JSON, code    |
// | several_boards_causes       | the run's cause is the one its failed boards share, else null    |
// | terminal_progress           | on a terminal one progress line redrawn, the tool's own hidden   |
// | wait_flashes_each_plug      | --wait: a board plugged later, a board plugged again             |
// | wait_says_the_cause         | --wait: a failed board's cause and what to do under its line     |
// | wait_reset_is_not_a_plug    | a board back within the grace after its reset: not flashed again |
// | wait_knows_the_seat         | the seat in the board object; back in its seat, renamed: same plug |
// | stop_mid_flash              | Ctrl+C, Ctrl+\, SIGTERM: tool ended, folders gone, exit code   |
// | stop_in_a_flood             | a stop honoured within 0.1 s whatever the tool prints, memory kept |
// | stop_to_a_slow_reader       | stops while JSON waits on a slow reader: whole lines, every byte |
// | file_size_limit             | a write past the limit fails the report or the board, no kill    |
// | terminal_five_boards        | at 80 columns the progress line never wraps                      |
// | last_line_before_the_next   | a run's last line without a line feed comes before what follows  |
// | usage_errors_in_json        | --json anywhere: a usage error as the JSON outcome               |
// | help                        | -h listed, two examples last                                     |
// | list_ports                  | --list-ports as the window ranks and labels them, with each seat, |
// |                             | plain and JSON                                                   |
// | report_three_boards         | --report: header, a whole line per board, JSON with the same     |
// | report_survives_a_kill      | the finished boards' lines whole after the program is killed     |
// | report_unwritable           | refused at the start (no file: its own words); mid-line it stops |
// |                             | the line                                                         |
// | report_refused_at_the_start | an unfinished last line or another header: exit 6, file untouched |
// | package_read_once           | a line flashes every board from the package read at its start, a |
// |                             | build or a FIFO dropped over it since; the next start takes it   |
// | plug_while_port_busy        | a board plugged into a busy port is flashed when its job ends    |
// | reaps_what_it_adopts        | as a subreaper (process 1): watchers and leftovers reaped         |
#include "console/options.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace halvorn;
using namespace halvorn::test;

namespace {

const QString ACM0 = QStringLiteral("/dev/ttyACM0");

QString program()
{
#ifdef _WIN32
    const QString name = QStringLiteral("halvorn-flash-listed.exe");
#else
    const QString name = QStringLiteral("halvorn-flash-listed");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// What a finished run printed, standard output and standard error apart.
struct Finished {
    int code = -1;
    QString out;
    QString err;

    QString last_line() const
    {
        const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
        return lines.last().trimmed();
    }
};

bool alive(qint64 pid)
{
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    // Gone, or a zombie nobody has reaped yet: either way the tool no longer runs.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
#endif
}

#ifndef _WIN32
// The zombies among the children of process `parent`.
QStringList zombie_children(qint64 parent)
{
    QStringList zombies;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(0) == "Z" && fields.value(1).toLongLong() == parent)
            zombies.append(QString::fromUtf8(text.left(text.lastIndexOf(')') + 1)));
    }
    return zombies;
}
#endif

// Ends each process whose id is a line of the file `pids`.
void end_processes(const QString& pids)
{
    QFile record(pids);
    if (!record.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& pid : record.readAll().split('\n')) {
        if (pid.isEmpty())
            continue;
#ifdef _WIN32
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid.toULong())) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
#else
        ::kill(static_cast<pid_t>(pid.toLongLong()), SIGKILL);
#endif
    }
}

// Asks the program to stop as a user does: a signal on Linux; on Windows Ctrl+Break, sent to the
// process group the program leads on the console it shares with the test. Empty text when it was
// sent, else why not.
QByteArray ask_to_stop(QProcess& process, int signal)
{
#ifdef _WIN32
    Q_UNUSED(signal);
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(process.processId())))
        return {};
    return "no console event could be sent here (Windows error " +
        QByteArray::number(static_cast<qulonglong>(GetLastError())) + ")";
#else
    if (::kill(static_cast<pid_t>(process.processId()), signal) == 0)
        return {};
    return "the signal could not be sent: " + QByteArray(std::strerror(errno));
#endif
}

// The program's output as text; Windows' line ends (text mode) read as line feeds.
QString text_of(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Each line of --json output as an object; an empty list when a line is no JSON object.
QList<QJsonObject> objects_of(const QString& out)
{
    QList<QJsonObject> objects;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
        if (!document.isObject()) {
            qWarning("not a JSON object: %s", qPrintable(line));
            return {};
        }
        objects.append(document.object());
    }
    return objects;
}

QString sha256_of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A report's lines after its header, each split into its fields (none of the tests' values is quoted).
QList<QStringList> report_rows(const QString& path)
{
    QList<QStringList> rows;
    const QList<QByteArray> lines = read_file(path).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            rows.append(QString::fromUtf8(lines[i]).chopped(1).split(QLatin1Char(',')));
    }
    return rows;
}

const QStringList REPORT_FIELDS{"time",   "host",    "port",    "seat",   "mac",   "chip",    "revision", "package",
                                "sha256", "version", "esptool", "result", "cause", "seconds", "log"};

// A package whose firmware image names its version, as a build puts it.
QString write_versioned_package(const QString& path, const QByteArray& version)
{
    const QByteArray stem = "station_" + version;
    QList<ZipMember> members;
    for (const QByteArray& name :
         {stem + ".ino.bootloader.bin", stem + ".ino.partitions.bin", QByteArray("boot_app0.bin"), stem + ".ino.bin"})
        members.append({name, name + " data", false, false});
    return write_zip(path, members) ? path : QString();
}

#ifndef _WIN32
// Resident memory of a running process in kB (Linux), -1 when unknown.
qint64 resident_kb(qint64 pid)
{
    const QList<QByteArray> lines = read_file(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
#endif

}  // namespace

// What the program may hold while a flood goes on: it keeps up or holds the tool back, so it stays
// small. AddressSanitizer keeps freed memory aside (256 MB by default) and its shadow besides.
// And how soon a stop is honoured in a flood: within a tenth of a second; the sanitized build runs
// every instruction several times slower, so it is given a second.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 FLOOD_MEMORY_KB = 1024 * 1024;
constexpr qint64 FLOOD_STOP_MS = 1000;
#else
constexpr qint64 FLOOD_MEMORY_KB = 200 * 1024;
constexpr qint64 FLOOD_STOP_MS = 100;
#endif

class TestConsole : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    QString _temp;  // the system's temporary folder for the program and its jobs
    QString _ports;  // the file the program lists its ports from
    QString _package;

    // One line per port: device, vendor id (hex, or empty), description.
    void plug(const QStringList& lines)
    {
        QFile out(_ports);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    void start(QProcess& process, const QStringList& arguments, const QString& executable = program())
    {
        process.setProgram(executable);
        process.setArguments(arguments);
        process.start();
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    }

    Finished run(const QStringList& arguments, const QString& executable = program())
    {
        QProcess process;
        start(process, arguments, executable);
        Finished finished;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        finished.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        finished.out = text_of(process.readAllStandardOutput());
        finished.err = text_of(process.readAllStandardError());
        return finished;
    }

    // Ends a production line as SIGTERM does and reads the rest of its output into `seen`; false
    // where no console event can be sent (Windows), after ending it the hard way.
    static bool stop(QProcess& process, QString& seen)
    {
#ifdef _WIN32
        Q_UNUSED(seen);
        process.kill();
        process.waitForFinished(10000);
        return false;
#else
        process.terminate();
        const bool ended = process.waitForFinished(10000);
        seen += text_of(process.readAllStandardOutput());
        return ended;
#endif
    }

    static QString script() { return QStandardPaths::findExecutable(QStringLiteral("script")); }

    // The program with `arguments` and the package, on a terminal `columns` wide (through
    // script(1)), the write trickling esptool's real output; the terminal's line ends read as line
    // feeds.
    Finished on_terminal(int columns, const QString& arguments)
    {
        FakeTool tool;
        if (!tool.print("WRITE", fixture(QStringLiteral("esptool5/write-flash.out"))))
            return {};
        tool.set("WRITE", "TRICKLE");
        // A terminal that says its width: the progress line is drawn only where it fits.
        const QString command = QStringLiteral("stty cols %1 rows 24; '%2' %3 '%4'")
                                    .arg(QString::number(columns), program(), arguments, _package);
        Finished finished = run({QStringLiteral("-qefc"), command, QStringLiteral("/dev/null")}, script());
        finished.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return finished;
    }

    // Reads the running program's output into `seen` until it holds `wanted`.
    static bool wait_for(QProcess& process, QString& seen, const QString& wanted, int timeout_ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains(wanted) && clock.elapsed() < timeout_ms) {
            process.waitForReadyRead(100);
            seen += text_of(process.readAllStandardOutput());
        }
        if (!seen.contains(wanted))
            qWarning("waited for %s in:\n%s", qPrintable(wanted), qPrintable(seen));
        return seen.contains(wanted);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        _temp = _work.filePath(QStringLiteral("temp"));
        QVERIFY(QDir().mkpath(_temp));
        use_temp_root(_temp);
        _ports = _work.filePath(QStringLiteral("ports.txt"));
        qputenv("HALVORN_TEST_PORTS", QFile::encodeName(_ports));
        _package = write_good_package(_work.path(), QStringLiteral("station_V1.4.2.zip"));
        QVERIFY(!_package.isEmpty());
    }

    void init() { plug({}); }

    void cleanup() { QCOMPARE(job_leftovers(_temp), QStringList()); }

    void one_board()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        QVERIFY(tool.print("WRITE", fixture(QStringLiteral("esptool5/write-flash.out"))));
        // A bridge ranks below the Espressif board however it is named.
        plug({QStringLiteral("/dev/ttyUSB0\t10c4\tCP2102 USB to UART"),
              ACM0 + QStringLiteral("\t303a\tUSB JTAG/serial debug unit")});
        const Finished finished = run({QStringLiteral("--lang"), QStringLiteral("en"), _package});
        QCOMPARE(finished.code, 0);
        QCOMPARE(tool.runs().size(), 2);
        QCOMPARE(tool.runs().at(0).mid(2, 2), QStringList({QStringLiteral("--port"), ACM0}));
        QVERIFY2(finished.out.contains(FakeTool::echo(tool.runs().at(0)).trimmed()), qPrintable(finished.out));
        QVERIFY(finished.out.contains(QStringLiteral("\nESP32-S3 detected on /dev/ttyACM0\n")));
        QVERIFY(finished.out.contains(QStringLiteral("\nWriting firmware. Do not disconnect the device from USB.\n")));
        QVERIFY(finished.out.contains(QStringLiteral("\nMAC:                7c:df:a1:e0:5a:10\n")));
        // Piped: the tool's progress lines as plain lines, no carriage return, no line prefix.
        QVERIFY(finished.out.contains(
            QStringLiteral("\nWriting at 0x00016db7 [=>                            ]   7.0% 16384/233803 bytes...")));
        QVERIFY(!finished.out.contains(QLatin1Char('\r')));
        QVERIFY(!finished.out.contains(QStringLiteral("[/dev/ttyACM0]")));
        QCOMPARE(finished.last_line(),
                 QStringLiteral("Flashing complete: Firmware was written successfully. The device has "
                                "restarted and is ready to use."));
        QCOMPARE(finished.err, QString());
    }

    void trailing_blank_data()
    {
        QTest::addColumn<bool>("other_at_trimmed");  // another package at the name without the blank
        QTest::newRow("only the package with the blank") << false;
        QTest::newRow("another package at the trimmed name") << true;
    }

    // "station_V2.0.0.zip " is a file of its own: checked and flashed as named, never the file without
    // the blank.
    void trailing_blank()
    {
        QFETCH(bool, other_at_trimmed);
#ifdef _WIN32
        QSKIP("Windows drops a trailing blank from every file name");
#endif
        QTemporaryDir folder;
        const QString chosen = write_good_package(folder.path(), QStringLiteral("station_V2.0.0.zip "));
        QVERIFY(!chosen.isEmpty());
        if (other_at_trimmed)
            QVERIFY(write_zip(
                QDir(folder.path()).filePath(QStringLiteral("station_V2.0.0.zip")),
                members_named({"o.ino.bootloader.bin", "o.ino.partitions.bin", "boot_app0.bin", "other.ino.bin"})));
        FakeTool tool;
        const QString images = tool.keep_images();
        plug({ACM0 + QStringLiteral("\t303a\tUSB JTAG/serial debug unit")});
        const Finished finished = run({QStringLiteral("--lang"), QStringLiteral("en"), chosen});
        QCOMPARE(finished.code, 0);
        QFile firmware(QDir(images).filePath(QStringLiteral("0x10000")));
        QVERIFY(firmware.open(QIODevice::ReadOnly));
        QCOMPARE(firmware.readAll(), good_image_data(QStringLiteral("station.ino.bin")));
    }

    void exit_codes_data()
    {
        QTest::addColumn<QStringList>("arguments");  // "PACKAGE" stands for the good package
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QByteArray>("fake");  // NAME=value for the fake, or empty
        QTest::addColumn<bool>("without_tool");  // the program run from a folder without esptool.exe
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");  // the last line, standard error's when nothing is flashed
        QTest::addColumn<int>("tool_runs");

        const QStringList board{ACM0 + QStringLiteral("\t303a\tESP32-S3")};
        QTest::newRow("device not found")
            << QStringList{"PACKAGE"} << board << QByteArray("FAKE_CHECK_EXIT=2") << false << 2
            << "Device not detected: ESP32-S3 was not detected on /dev/ttyACM0. Check the USB~" << 1;
        QTest::newRow("flash error") << QStringList{"PACKAGE"} << board << QByteArray("FAKE_WRITE_EXIT=1") << false << 3
                                     << "Flashing error: esptool exit code: 1" << 2;
        QTest::newRow("package missing") << QStringList{"nowhere.zip"} << board << QByteArray() << false << 4
                                         << "Firmware package not found: nowhere.zip does not exist." << 0;
        QTest::newRow("package is a folder") << QStringList{"FOLDER"} << board << QByteArray() << false << 4
                                             << "Firmware package not found: ~ is not a file." << 0;
#ifndef _WIN32
        // Never opened for a read that would wait for a writer.
        QTest::newRow("package is a FIFO") << QStringList{"FIFO"} << board << QByteArray() << false << 4
                                           << "Firmware package not found: ~ is not a file." << 0;
#endif
        QTest::newRow("package past the limit")
            << QStringList{"LARGE"} << board << QByteArray() << false << 4
            << "Archive error: Could not open ZIP file:~The file is larger than 256 MiB: no firmware package is that "
               "large."
            << 0;
        QTest::newRow("package incomplete")
            << QStringList{"INCOMPLETE"} << board << QByteArray() << false << 4
            << "Archive error: The ZIP file does not contain all required firmware files: *.ino.bin" << 0;
        QTest::newRow("not a zip") << QStringList{"NOTZIP"} << board << QByteArray() << false << 4
                                   << "Archive error: Could not open ZIP file:~" << 0;
        QTest::newRow("image past the flash")
            << QStringList{"HUGE"} << board << QByteArray() << false << 4
            << "Archive error: A firmware image does not fit into the flash: ESP32-S3 boards have 32 MB at most. "
               "station.ino.bin: 2048.0 MB from 0x10000"
            << 0;
        QTest::newRow("no Espressif board")
            << QStringList{"PACKAGE"}
            << QStringList{QStringLiteral("/dev/ttyS0\t\tSerial"), QStringLiteral("/dev/ttyUSB0\t1a86\tCH340")}
            << QByteArray() << false << 2
            << "No Espressif board (★) found. Ports found:\n  /dev/ttyUSB0 — CH340\n  /dev/ttyS0 — Serial\n"
               "Plug the board in, name its port (--port PORT), or see every port: halvorn-flash --list-ports"
            << 0;
        QTest::newRow("no ports") << QStringList{"PACKAGE"} << QStringList{} << QByteArray() << false << 2
                                  << "No Espressif board (★) found. Ports found:\n  (none)\nPlug the board in, ~" << 0;
#ifdef _WIN32
        QTest::newRow("tool missing") << QStringList{"PACKAGE"} << board << QByteArray() << true << 5
                                      << "esptool.exe not found: Put esptool.exe in the same folder as "
                                         "halvorn-flash-listed~Expected path: "
                                      << 0;
#else
        // Beside the program, then on PATH: the text names both.
        QTest::newRow("tool missing") << QStringList{"PACKAGE"} << board << QByteArray() << true << 5
                                      << "esptool not found: esptool is neither beside the program nor on PATH.~"
                                         "Looked for: ~/esptool.exe esptool on PATH"
                                      << 0;
#endif
        QTest::newRow("unknown option") << QStringList{"--fast", "PACKAGE"} << board << QByteArray() << false << 5
                                        << "halvorn-flash: Unknown option: --fast\nSee halvorn-flash --help" << 0;
        QTest::newRow("two packages") << QStringList{"PACKAGE", "PACKAGE"} << board << QByteArray() << false << 5
                                      << "halvorn-flash: Name exactly one firmware ZIP file.\nSee halvorn-flash --help"
                                      << 0;
        // The window's order: the package before the port, the port before the tool.
        QTest::newRow("bad package before no board")
            << QStringList{"INCOMPLETE"} << QStringList{} << QByteArray() << true << 4 << "Archive error:~" << 0;
        QTest::newRow("no board before no tool") << QStringList{"PACKAGE"} << QStringList{} << QByteArray() << true << 2
                                                 << "No Espressif board (★) found.~" << 0;
    }

    void exit_codes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, ports);
        QFETCH(QByteArray, fake);
        QFETCH(bool, without_tool);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(int, tool_runs);
        FakeTool tool;
        if (!fake.isEmpty())
            qputenv(fake.left(fake.indexOf('=')), fake.mid(fake.indexOf('=') + 1));
        plug(ports);
        QTemporaryDir packages;
        const QString incomplete = packages.filePath(QStringLiteral("incomplete.zip"));
        QVERIFY(
            write_zip(incomplete, members_named({"a.ino.bootloader.bin", "a.ino.partitions.bin", "boot_app0.bin"})));
        const QString not_zip = packages.filePath(QStringLiteral("notzip.zip"));
        QFile junk(not_zip);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a zip at all");
        junk.close();
        const QString huge = write_package_declaring(packages.path(), QStringLiteral("huge.zip"),
                                                     QStringLiteral("station.ino.bin"), 2048u << 20);
        QVERIFY(!huge.isEmpty());
        const QString fifo = packages.filePath(QStringLiteral("fifo.zip"));
#ifndef _WIN32
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
#endif
        const QString large = packages.filePath(QStringLiteral("large.zip"));
        QFile sparse(large);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize((qint64(256) << 20) + 1));
        sparse.close();
        for (QString& argument : arguments) {
            argument = argument == QLatin1String("PACKAGE") ? _package
                : argument == QLatin1String("INCOMPLETE")   ? incomplete
                : argument == QLatin1String("NOTZIP")       ? not_zip
                : argument == QLatin1String("FOLDER")       ? packages.path()
                : argument == QLatin1String("HUGE")         ? huge
                : argument == QLatin1String("FIFO")         ? fifo
                : argument == QLatin1String("LARGE")        ? large
                                                            : argument;
        }
        QString executable = program();
        if (without_tool) {
            executable = packages.filePath(QFileInfo(program()).fileName());
            QVERIFY(QFile::copy(program(), executable));
        }
        const Finished finished =
            run(QStringList{QStringLiteral("--lang"), QStringLiteral("en")} + arguments, executable);
        QCOMPARE(finished.code, code);
        QCOMPARE(tool.runs().size(), tool_runs);
        const QString shown = tool_runs ? finished.last_line() : finished.err.trimmed();
        QVERIFY2(matches(shown, message), qPrintable(shown));
        if (!tool_runs)
            QCOMPARE(finished.out, QString());
    }

    void several_boards_one_failing()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        tool.set("WRITE", "SLEEP_MS", "4000");
        qputenv("FAKE_FAIL_PORTS", "/dev/ttyACM1");
        QElapsedTimer clock;
        clock.start();
        const Finished finished =
            run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--port"),
                 QStringLiteral("/dev/ttyACM0"), QStringLiteral("--port"), QStringLiteral("/dev/ttyACM1"),
                 QStringLiteral("--port=/dev/ttyACM2"), _package});
        // The two writes (the failing board's check fails) of 4 s one after the other would take 8 s; at
        // once they take 4 s and the program's own time, which a loaded machine under Wine makes seconds.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(finished.code, 2);
        QCOMPARE(tool.runs().size(), 5);

        // Each write got its images from a temporary folder of its own.
        QSet<QString> folders;
        for (const QStringList& args : tool.runs()) {
            if (args.contains(QStringLiteral("write-flash")))
                folders.insert(QFileInfo(args.last()).absolutePath());
        }
        QCOMPARE(folders.size(), 2);

        const QStringList lines = finished.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qsizetype header =
            lines.indexOf(QRegularExpression(QStringLiteral("^Port +MAC address +Version +Outcome +Seconds$")));
        QVERIFY2(header >= 0, qPrintable(finished.out));
        // Every line before the table names its board.
        for (qsizetype i = 0; i < header; ++i)
            QVERIFY2(lines[i].startsWith(QStringLiteral("[/dev/ttyACM")), qPrintable(lines[i]));
        QVERIFY(lines.contains(
            QStringLiteral("[/dev/ttyACM1] Device not detected: ESP32-S3 was not detected on /dev/ttyACM1. "
                           "Check the USB connection and selected COM port. If necessary, put the board "
                           "into bootloader mode.")));
        const QStringList rows = lines.mid(header + 1, 3);
        const QStringList expected{
            "^/dev/ttyACM0  7c:df:a1:e0:5a:10  V1.4.2   success           [0-9]+\\.[0-9]$",
            // No chip answered: no MAC; the package is the one the run was given, as its record says.
            "^/dev/ttyACM1  —                  V1.4.2   device not found  [0-9]+\\.[0-9]$",
            "^/dev/ttyACM2  7c:df:a1:e0:5a:10  V1.4.2   success           [0-9]+\\.[0-9]$",
        };
        for (int i = 0; i < 3; ++i)
            QVERIFY2(QRegularExpression(expected[i]).match(rows.value(i)).hasMatch(), qPrintable(rows.value(i)));
        QCOMPARE(finished.last_line(), QStringLiteral("Passed: 2, failed: 1"));
    }

    void all_and_network_ports_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("flashed");
        QTest::newRow("--all") << QStringList{"--all"} << QStringList{"/dev/ttyACM0", "/dev/ttyACM3"};
        QTest::newRow("network") << QStringList{"--port", "rfc2217://station-3.local:4000?ign_set_control", "--port",
                                                "socket://192.168.7.20:4001"}
                                 << QStringList{"rfc2217://station-3.local:4000?ign_set_control",
                                                "socket://192.168.7.20:4001"};
    }

    void all_and_network_ports()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, flashed);
        FakeTool tool;
        plug({QStringLiteral("/dev/ttyACM3\t303a\t"), QStringLiteral("/dev/ttyUSB0\t10c4\tCP2102"),
              ACM0 + QStringLiteral("\t\tESP32 board")});
        const Finished finished =
            run(QStringList{QStringLiteral("--lang"), QStringLiteral("en")} + arguments + QStringList{_package});
        QCOMPARE(finished.code, 0);
        QStringList ports;
        for (const QStringList& args : tool.runs())
            ports.append(args.at(args.indexOf(QStringLiteral("--port")) + 1));
        ports.removeDuplicates();
        ports.sort();
        flashed.sort();
        QCOMPARE(ports, flashed);
        QCOMPARE(tool.runs().size(), 4);
        QCOMPARE(finished.last_line(), QStringLiteral("Passed: 2, failed: 0"));
    }

    void one_board_two_names_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
#ifdef _WIN32
        QTest::newRow("letter case") << "COM5"
                                     << "com5";
#else
        QTest::newRow("through ..") << ACM0 << "/dev/../dev/ttyACM0";
#endif
        QTest::newRow("network host in capitals") << "rfc2217://station-3:4000"
                                                  << "rfc2217://STATION-3:4000";
    }

    void one_board_two_names()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        FakeTool tool;
        const Finished finished = run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--port"), first,
                                       QStringLiteral("--port"), second, _package});
        QCOMPARE(finished.code, 0);
        QCOMPARE(tool.runs().size(), 2);  // one chip check, one write
        for (const QStringList& args : tool.runs())
            QCOMPARE(args.at(args.indexOf(QStringLiteral("--port")) + 1), first);
        QVERIFY2(!finished.out.contains(QStringLiteral("Passed:")), qPrintable(finished.out));
    }

    void json_lines()
    {
        FakeTool tool;
        // Quotes, backslashes, control characters, a bad UTF-8 byte and an unterminated last line.
        QVERIFY(tool.print("CHECK",
                           QByteArray("MAC:                7c:df:a1:e0:5a:10\n\"quoted\" \\ back\tslash "
                                      "\x01\x1b[0m\nbad \xff byte\nno line end")));
        QVERIFY(tool.print("WRITE", fixture(QStringLiteral("esptool5/write-flash.out"))));
        plug({ACM0 + QStringLiteral("\t303a\t")});
        const Finished finished =
            run({QStringLiteral("--json"), QStringLiteral("--lang"), QStringLiteral("ru"), _package});
        QCOMPARE(finished.code, 0);
        QCOMPARE(finished.err, QString());
        QList<QJsonObject> objects;
        for (const QString& line : finished.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            QVERIFY2(document.isObject(), qPrintable(error.errorString() + QStringLiteral(": ") + line));
            const QJsonObject object = document.object();
            QCOMPARE(object.keys(), QStringList({"kind", "port", "time", "value"}));
            QVERIFY(QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs).isValid());
            objects.append(object);
        }
        QStringList logs;
        QStringList kinds;
        for (const QJsonObject& object : objects) {
            if (!kinds.contains(object.value("kind").toString()))
                kinds.append(object.value("kind").toString());
            if (object.value("kind") == QLatin1String("log"))
                logs.append(object.value("value").toString());
        }
        QCOMPARE(kinds, QStringList({"log", "detected", "progress", "status", "board", "outcome"}));
        QVERIFY(logs.contains(QStringLiteral("\"quoted\" \\ back\tslash \x01\x1b[0m")));
        QVERIFY(logs.contains(QStringLiteral("bad \uFFFD byte")));
        QVERIFY(logs.contains(QStringLiteral("no line end")));
        const QJsonObject board = objects.at(objects.size() - 2);
        QCOMPARE(board.value("kind").toString(), QStringLiteral("board"));
        QCOMPARE(board.value("port").toString(), ACM0);
        QCOMPARE(board.value("value").toObject().value("mac").toString(), QStringLiteral("7c:df:a1:e0:5a:10"));
        QCOMPARE(board.value("value").toObject().value("version").toString(), QStringLiteral("V1.4.2"));
        QCOMPARE(board.value("value").toObject().value("message").toString(),
                 QStringLiteral("Прошивка успешно записана. Устройство перезагружено и готово к работе."));
        const QJsonObject outcome = objects.last();
        QCOMPARE(outcome.value("kind").toString(), QStringLiteral("outcome"));
        QVERIFY(outcome.value("port").isNull());
        QCOMPARE(outcome.value("value").toObject().value("exit_code").toInt(), 0);
        QCOMPARE(outcome.value("value").toObject().value("result").toString(), QStringLiteral("success"));
    }

    void failure_causes_data()
    {
        QTest::addColumn<QByteArray>("phase");  // the run that fails
        QTest::addColumn<QByteArray>("output");  // a fixture's name, or the output itself
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("title");  // keys
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("cause");  // empty for null
        QTest::addColumn<QString>("named");  // the chip or version the message names

        QTest::newRow("esptool 4") << QByteArray("CHECK") << QByteArray("esptool4/chip-id-v5-command-line.out") << 5
                                   << "tool_too_old"
                                   << "cause_tool_too_old_title"
                                   << "cause_tool_too_old_unknown"
                                   << "tool_too_old"
                                   << "";
        QTest::newRow("port busy") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-port-busy.out") << 2
                                   << "device_not_found"
                                   << "device_not_found_title"
                                   << "cause_port_busy"
                                   << "port_busy"
                                   << "";
        QTest::newRow("permission") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-permission.out") << 2
                                    << "device_not_found"
                                    << "device_not_found_title"
                                    << "cause_port_denied"
                                    << "port_denied"
                                    << "";
        QTest::newRow("no port") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-no-port.out") << 2
                                 << "device_not_found"
                                 << "device_not_found_title"
                                 << "cause_port_missing"
                                 << "port_missing"
                                 << "";
        QTest::newRow("wrong chip") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-wrong-chip.out") << 2
                                    << "device_not_found"
                                    << "device_not_found_title"
                                    << "cause_wrong_chip"
                                    << "wrong_chip"
                                    << "ESP32";
        QTest::newRow("no board") << QByteArray("CHECK") << QByteArray("esptool5/chip-id-no-board.out") << 2
                                  << "device_not_found"
                                  << "device_not_found_title"
                                  << "device_not_found"
                                  << "no_answer"
                                  << "";
        QTest::newRow("connection lost") << QByteArray("WRITE")
                                         << QByteArray("esptool5/write-flash-connection-lost.out") << 3 << "flash_error"
                                         << "error_title"
                                         << "cause_connection_lost"
                                         << "connection_lost"
                                         << "";
        QTest::newRow("unknown fatal error")
            << QByteArray("CHECK") << QByteArray("A fatal error occurred: Packet content transfer stopped\n") << 2
            << "device_not_found"
            << "device_not_found_title"
            << "device_not_found"
            << ""
            << "";
    }

    void failure_causes()
    {
        QFETCH(QByteArray, phase);
        QFETCH(QByteArray, output);
        QFETCH(int, code);
        QFETCH(QString, result);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, cause);
        QFETCH(QString, named);
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        QVERIFY(tool.print(phase, output.endsWith(".out") ? fixture(QString::fromLatin1(output)) : output));
        tool.set(phase, "EXIT", phase == "CHECK" ? "2" : "1");
        plug({ACM0 + QStringLiteral("\t303a\tUSB JTAG/serial debug unit")});

        const auto expected = [&](const QString& lang) {
            return fill(fill(fill(text(lang, message), "port", ACM0), "chip", named), "version", named).simplified();
        };
        for (const QString& lang : {QStringLiteral("ru"), QStringLiteral("en")}) {
            const Finished finished = run({QStringLiteral("--lang"), lang, _package});
            QCOMPARE(finished.code, code);
            QCOMPARE(finished.last_line(), text(lang, title) + QStringLiteral(": ") + expected(lang));
        }

        const Finished finished =
            run({QStringLiteral("--json"), QStringLiteral("--lang"), QStringLiteral("en"), _package});
        QCOMPARE(finished.code, code);
        QJsonObject board;
        QJsonObject outcome;
        for (const QString& line : finished.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.value("kind") == QLatin1String("board"))
                board = object.value("value").toObject();
            if (object.value("kind") == QLatin1String("outcome"))
                outcome = object.value("value").toObject();
        }
        const QJsonValue cause_value = cause.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(cause);
        const QJsonValue chip_value =
            named.isEmpty() || cause != "wrong_chip" ? QJsonValue(QJsonValue::Null) : QJsonValue(named);
        QCOMPARE(board.value("result").toString(), result);
        QCOMPARE(board.value("exit_code").toInt(), code);
        QCOMPARE(board.value("cause"), cause_value);
        // A board's chip is the chip that answered: the one another chip's failure names, else the one
        // the chip check printed where it got that far (the fixtures' board is an ESP32-S3 (QFN56)).
        if (chip_value.isNull() && board.value("chip") != QJsonValue(QJsonValue::Null))
            QCOMPARE(board.value("chip").toString(), QStringLiteral("ESP32-S3 (QFN56)"));
        else
            QCOMPARE(board.value("chip"), chip_value);
        QCOMPARE(board.value("message").toString(), expected("en"));
        QCOMPARE(outcome.value("result").toString(), QStringLiteral("failed"));
        QCOMPARE(outcome.value("exit_code").toInt(), code);
        QCOMPARE(outcome.value("cause"), cause_value);
        QCOMPARE(outcome.value("chip"), chip_value);
    }

    void several_boards_causes_data()
    {
        QTest::addColumn<QByteArray>("silent");  // FAKE_FAIL_PORTS: boards that fail saying nothing
        QTest::addColumn<QStringList>("causes");  // each board's, in the order of the ports
        QTest::addColumn<QString>("shared");
        QTest::newRow("all alike") << QByteArray() << QStringList{"port_busy", "port_busy"} << "port_busy";
        QTest::newRow("one unknown") << QByteArray("/dev/ttyACM1") << QStringList{"port_busy", ""} << "";
    }

    void several_boards_causes()
    {
        QFETCH(QByteArray, silent);
        QFETCH(QStringList, causes);
        QFETCH(QString, shared);
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id-port-busy.out"))));
        tool.set("CHECK", "EXIT", "2");
        if (!silent.isEmpty())
            qputenv("FAKE_FAIL_PORTS", silent);
        const QStringList ports{ACM0, QStringLiteral("/dev/ttyACM1")};
        const Finished finished = run({QStringLiteral("--json"), QStringLiteral("--port"), ports[0],
                                       QStringLiteral("--port"), ports[1], _package});
        QCOMPARE(finished.code, 2);
        QMap<QString, QJsonValue> board_causes;
        QJsonValue run_cause = QStringLiteral("(none)");
        for (const QString& line : finished.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.value("kind") == QLatin1String("board"))
                board_causes.insert(object.value("port").toString(), object.value("value").toObject().value("cause"));
            if (object.value("kind") == QLatin1String("outcome"))
                run_cause = object.value("value").toObject().value("cause");
        }
        for (int i = 0; i < ports.size(); ++i)
            QCOMPARE(board_causes.value(ports[i]),
                     causes[i].isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(causes[i]));
        QCOMPARE(run_cause, shared.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(shared));
    }

    void terminal_progress()
    {
#ifdef _WIN32
        QSKIP("a pseudo-terminal is had through script(1) on Linux");
#else
        if (script().isEmpty())
            QSKIP("script(1) is not installed");
        plug({ACM0 + QStringLiteral("\t303a\t")});
        const Finished finished = on_terminal(120, QStringLiteral("--lang en"));
        QCOMPARE(finished.code, 0);
        const QString out = finished.out;
        // The progress line, drawn over itself: percent and the rate of the write.
        QVERIFY2(QRegularExpression(QStringLiteral("\r/dev/ttyACM0 [0-9]+% [0-9]+\\.[0-9] kB/s")).match(out).hasMatch(),
                 qPrintable(out));
        // esptool's own progress lines stand behind it; its other lines are echoed.
        QVERIFY(!out.contains(QStringLiteral("Writing at 0x00016db7")));
        QVERIFY(out.contains(QStringLiteral("Hash of data verified.")));
        QVERIFY(finished.out.trimmed().endsWith(QStringLiteral("Flashing complete: Firmware was written successfully. "
                                                               "The device has restarted and is ready to use.")));
#endif
    }

    void wait_flashes_each_plug()
    {
        FakeTool tool;
        QProcess process;
        start(process, {QStringLiteral("--wait"), QStringLiteral("--lang"), QStringLiteral("en"), _package});
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("Waiting for Espressif boards.")));
        QTest::qWait(700);
        QCOMPARE(tool.runs().size(), 0);
        // A bridge is no board for the line.
        plug({QStringLiteral("/dev/ttyUSB0\t10c4\tCP2102"), ACM0 + QStringLiteral("\t303a\t")});
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 1, failed: 0")));
        QVERIFY(seen.contains(QStringLiteral("[/dev/ttyACM0] Board plugged in on /dev/ttyACM0")));
        QVERIFY2(
            QRegularExpression(QStringLiteral("\\[/dev/ttyACM0\\] success  —  V1.4.2  [0-9.]+ s  Passed: 1, failed: 0"))
                .match(seen)
                .hasMatch(),
            qPrintable(seen));
        // Out for longer than the grace, then in again: a new plug.
        plug({});
        QTest::qWait(4000);
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 2, failed: 0")));
        QCOMPARE(tool.runs().size(), 4);
        if (!stop(process, seen))
            return;
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(seen.trimmed().endsWith(QStringLiteral("Passed: 2, failed: 0")));
    }

    void wait_says_the_cause()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id-port-busy.out"))));
        tool.set("CHECK", "EXIT", "2");
        QProcess process;
        start(process, {QStringLiteral("--wait"), QStringLiteral("--lang"), QStringLiteral("en"), _package});
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("Waiting for Espressif boards.")));
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 0, failed: 1")));
        // The board's line, then what went wrong and what to do, before the next board is plugged.
        const QString cause = fill(text(QStringLiteral("en"), QStringLiteral("cause_port_busy")), "port", ACM0);
        QVERIFY2(seen.contains(QStringLiteral("[/dev/ttyACM0] ") + cause.simplified()), qPrintable(seen));
        if (!stop(process, seen))
            return;
        QCOMPARE(process.exitCode(), int(EXIT_DEVICE_NOT_FOUND));
    }

    void wait_reset_is_not_a_plug()
    {
        FakeTool tool;
        qputenv("FAKE_FAIL_PORTS", "/dev/ttyACM5");
        // Boards already there when the line starts are flashed too; a failed one is not retried.
        plug({ACM0 + QStringLiteral("\t303a\t"), QStringLiteral("/dev/ttyACM5\t303a\t")});
        QProcess process;
        start(process, {QStringLiteral("--wait"), QStringLiteral("--lang"), QStringLiteral("en"), _package});
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 1, failed: 1")));
        // The board resets after its flash: off the bus for a second, back under the same name.
        plug({QStringLiteral("/dev/ttyACM5\t303a\t")});
        QTest::qWait(1200);
        plug({ACM0 + QStringLiteral("\t303a\t"), QStringLiteral("/dev/ttyACM5\t303a\t")});
        QTest::qWait(3500);
        QCOMPARE(tool.runs().size(), 3);
        if (!stop(process, seen))
            return;
        QCOMPARE(process.exitCode(), 2);  // the failed board's code
        QVERIFY(seen.trimmed().endsWith(QStringLiteral("Passed: 1, failed: 1")));
    }

    // The board's seat in its JSON object; a board back in its seat under another name is the same plug.
    void wait_knows_the_seat()
    {
        FakeTool tool;
        plug({ACM0 + QStringLiteral("\t303a\t\t1-1.2")});
        QProcess process;
        start(process, {QStringLiteral("--wait"), QStringLiteral("--json"), _package});
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("\"passed\":1}")));
        // It resets after its flash, and the system names it anew when it is back.
        plug({});
        QTest::qWait(1200);
        plug({QStringLiteral("/dev/ttyACM1\t303a\t\t1-1.2")});
        QTest::qWait(3500);
        QCOMPARE(tool.runs().size(), 2);
        if (!stop(process, seen))
            return;
        QList<QJsonObject> boards;
        for (const QJsonObject& object : objects_of(seen)) {
            if (object.value("kind").toString() == QLatin1String("board"))
                boards.append(object);
        }
        QCOMPARE(boards.size(), 1);
        QCOMPARE(boards[0].value("port").toString(), ACM0);
        QCOMPARE(boards[0].value("value").toObject().value("seat").toString(), QStringLiteral("1-1.2"));
    }

    void reaps_what_it_adopts()
    {
#ifdef _WIN32
        QSKIP("orphans are Linux's");
#else
        FakeTool tool;
        QTemporaryDir dir;
        const QString pids = dir.filePath(QStringLiteral("write-pids"));
        // The write leaves a child running, as a one-file bundle's worker is; the tool's group ends it.
        tool.set("WRITE", "CHILD", QFile::encodeName(pids));
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QProcess process;
        start(process, {program(), QStringLiteral("--wait"), QStringLiteral("--lang"), QStringLiteral("en"), _package},
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("subreaper_exec")));
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 1, failed: 0")));
        // The tools' exit codes were QProcess's to read: reaping strays took none of them.
        QVERIFY2(seen.contains(QStringLiteral("[/dev/ttyACM0] success")), qPrintable(seen));
        QFile record(pids);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> fake_and_child = record.readAll().simplified().split(' ');
        QCOMPARE(fake_and_child.size(), 2);
        const qint64 left = fake_and_child[1].toLongLong();
        // Handed to the program once the tool had gone, the child and the run's watchers are reaped
        // there: not a zombie left under it.
        const qint64 pid = process.processId();
        QTRY_VERIFY2_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(left)) &&
                                      zombie_children(pid).isEmpty(),
                                  qPrintable(zombie_children(pid).join(QStringLiteral(", "))), 10000);
        QVERIFY(stop(process, seen));
        QCOMPARE(process.exitCode(), 0);
#endif
    }

    void stop_mid_flash_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("boards");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("last_line");
        QTest::newRow("one board, Ctrl+C") << QStringList{"--port", ACM0} << int(SIGINT) << 1 << int(EXIT_STOPPED)
                                           << "Flashing error: The flash job was stopped.";
#ifdef SIGQUIT
        QTest::newRow("one board, Ctrl+\\") << QStringList{"--port", ACM0} << int(SIGQUIT) << 1 << int(EXIT_STOPPED)
                                            << "Flashing error: The flash job was stopped.";
#endif
        QTest::newRow("two boards, SIGTERM") << QStringList{"--port", ACM0, "--port", "/dev/ttyACM1"} << int(SIGTERM)
                                             << 2 << int(EXIT_STOPPED) << "Passed: 0, failed: 2";
        QTest::newRow("production line, Ctrl+C")
            << QStringList{"--wait"} << int(SIGINT) << 2 << int(EXIT_FLASH_ERROR) << "Passed: 0, failed: 2";
    }

    void stop_mid_flash()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, signal);
        QFETCH(int, boards);
        QFETCH(int, code);
        QFETCH(QString, last_line);
        FakeTool tool;
        tool.set("WRITE", "SLEEP_MS", "60000");
        QTemporaryDir pids_dir;
        const QString pids = pids_dir.filePath(QStringLiteral("pids"));
        qputenv("FAKE_PID_FILE", QFile::encodeName(pids));
        plug({ACM0 + QStringLiteral("\t303a\t"), QStringLiteral("/dev/ttyACM1\t303a\t")});
        QProcess process;
#ifdef _WIN32
        // A console of the test's own, shared with the program, which leads a process group on it.
        AllocConsole();
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
            arguments->flags &= ~static_cast<DWORD>(CREATE_NO_WINDOW);
            arguments->flags |= CREATE_NEW_PROCESS_GROUP;
        });
#endif
        start(process, QStringList{QStringLiteral("--lang"), QStringLiteral("en")} + arguments + QStringList{_package});
        // Every board writing (two runs each), its images unpacked.
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), 2 * boards, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(job_leftovers(_temp).size(), boards, 5000);
        QElapsedTimer clock;
        clock.start();
        if (const QByteArray reason = ask_to_stop(process, signal); !reason.isEmpty()) {
            // Ended the hard way, the program leaves its tools and their folders behind.
            process.kill();
            process.waitForFinished();
            end_processes(pids);
            for (const QString& folder : job_leftovers(_temp))
                QDir(QDir(_temp).filePath(folder)).removeRecursively();
            QSKIP(reason.constData());
        }
        QVERIFY(process.waitForFinished(10000));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), code);
        const QString out = text_of(process.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("Stopping: running flashes are ended, temporary files removed.")),
                 qPrintable(out));
        QCOMPARE(out.trimmed().split(QLatin1Char('\n')).last(), last_line);
        QFile record(pids);
        QVERIFY(record.open(QIODevice::ReadOnly));
        for (const QByteArray& pid : record.readAll().split('\n')) {
            if (!pid.isEmpty())
                QVERIFY2(!alive(pid.toLongLong()), pid.constData());
        }
        // cleanup() checks that no temporary folder is left.
    }

    void stop_in_a_flood_data()
    {
        QTest::addColumn<bool>("lines");
        QTest::newRow("one endless line") << false;
        QTest::newRow("endless short lines") << true;
    }

    // Floods the write, stops it with Ctrl+C, and says how long the program took to end after it.
    void flood_and_stop(bool lines, qint64& ended)
    {
#ifdef _WIN32
        Q_UNUSED(lines);
        Q_UNUSED(ended);
#else
        FakeTool tool;
        tool.set("WRITE", "FLOOD", "100000000000");
        if (lines)
            tool.set("WRITE", "FLOOD_LINES");
        QTemporaryDir out_dir;
        const QString out_file = out_dir.filePath(QStringLiteral("out.txt"));
        const QString pids = out_dir.filePath(QStringLiteral("pids"));
        qputenv("FAKE_PID_FILE", QFile::encodeName(pids));
        QProcess process;
        // A file never makes the program wait for its reader.
        process.setStandardOutputFile(out_file);
        start(process, {QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--port"), ACM0, _package});
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), 2, 15000);
        // A second of the flood: the program has fallen behind the tool if it ever will.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out_file).size() > 8 * 1024 * 1024, 15000);
        QTest::qWait(1000);
        const qint64 memory = resident_kb(process.processId());
        QVERIFY2(memory > 0 && memory < FLOOD_MEMORY_KB, qPrintable(QString::number(memory)));
        const QList<QByteArray> tools = read_file(pids).trimmed().split('\n');
        QCOMPARE(tools.size(), 2);
        const qint64 writer = tools.last().toLongLong();
        QVERIFY(alive(writer));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ask_to_stop(process, SIGINT), QByteArray());
        QVERIFY(process.waitForFinished(10000));
        ended = clock.elapsed();
        QVERIFY(!alive(writer));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), int(EXIT_STOPPED));
        const QString out = text_of(read_file(out_file));
        QVERIFY(out.contains(QStringLiteral("\nStopping: running flashes are ended, temporary files removed.\n")));
        QVERIFY2(out.endsWith(QStringLiteral("Flashing error: The flash job was stopped.\n")),
                 qPrintable(out.right(200)));
        // What the console was behind by when the stop came is dropped, and the line before the end says so.
        const QStringList all = out.trimmed().split(QLatin1Char('\n'));
        const QString before_last = all.value(all.size() - 2);
        const QRegularExpressionMatch unshown =
            QRegularExpression(QStringLiteral("^Not shown after the stop: (\\d+\\.\\d) kB of esptool's output\\.$"))
                .match(before_last);
        QVERIFY2(unshown.hasMatch(), qPrintable(before_last.left(200)));
        QVERIFY2(unshown.captured(1).toDouble() > 0, qPrintable(before_last));
        if (!lines) {
            // The endless line came out in pieces as it grew.
            const QStringList shown = out.split(QLatin1Char('\n'));
            QVERIFY(std::any_of(shown.begin(), shown.end(), [](const QString& line) {
                return line.size() == 16 * 1024 && line.startsWith(QLatin1Char('x'));
            }));
        }
#endif
    }

    void stop_in_a_flood()
    {
#ifdef _WIN32
        QSKIP("the stop is timed with a signal, the memory read from /proc");
#else
        QFETCH(bool, lines);
        // Within 0.1 s of Ctrl+C the tool is ended and the program too. A loaded machine may hold
        // either back for a turn of its scheduler, so a slow stop is tried again, twice at most.
        QList<qint64> times;
        for (int attempt = 0; attempt < 3 && (times.isEmpty() || times.last() >= FLOOD_STOP_MS); ++attempt) {
            qint64 ended = -1;
            flood_and_stop(lines, ended);
            if (QTest::currentTestFailed())
                return;
            times.append(ended);
        }
        QStringList said;
        for (const qint64 ms : times)
            said.append(QString::number(ms) + QStringLiteral(" ms"));
        qInfo("ended after %s", qPrintable(said.join(QStringLiteral(", "))));
        QVERIFY2(times.last() < FLOOD_STOP_MS, qPrintable(said.join(QStringLiteral(", "))));
#endif
    }

    void terminal_five_boards()
    {
#ifdef _WIN32
        QSKIP("a pseudo-terminal is had through script(1) on Linux");
#else
        if (script().isEmpty())
            QSKIP("script(1) is not installed");
        QString ports;
        for (int n = 1; n <= 5; ++n)
            ports += QStringLiteral(" --port 'rfc2217://station-%1:4000?ign_set_control'").arg(n);
        // The README's own ports, on a terminal of 80 columns.
        const Finished finished = on_terminal(80, QStringLiteral("--lang en") + ports);
        QCOMPARE(finished.code, 0);
        const QString out = finished.out;
        // Every drawing of the progress line fits into 79 columns, with the spaces that blank a
        // longer one before it: what follows a carriage return up to the backspaces that bring the
        // cursor back, unless it is one of the boards' own lines, which name their board.
        int drawings = 0;
        for (const QString& row : out.split(QLatin1Char('\n'))) {
            const QStringList parts = row.split(QLatin1Char('\r'));
            for (qsizetype i = 1; i < parts.size(); ++i) {
                const qsizetype back = parts[i].lastIndexOf(QLatin1Char('\b'));
                const QString drawn = QString(back < 0 ? parts[i] : parts[i].left(back)).remove(QLatin1Char('\b'));
                if (drawn.trimmed().isEmpty() || drawn.startsWith(QLatin1Char('[')))
                    continue;
                QVERIFY2(drawn.size() <= 79, qPrintable(QStringLiteral("%1 columns: %2").arg(drawn.size()).arg(drawn)));
                if (drawn.contains(QLatin1Char('%')))
                    ++drawings;
            }
        }
        QVERIFY2(drawings > 0, qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("station-1 ")));
        QVERIFY(finished.out.trimmed().endsWith(QStringLiteral("Passed: 5, failed: 0")));
#endif
    }

    void last_line_before_the_next_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("plain") << false;
        QTest::newRow("json") << true;
    }

    void last_line_before_the_next()
    {
        QFETCH(bool, json);
        FakeTool tool;
        QVERIFY(tool.print("CHECK", QByteArray("MAC:                7c:df:a1:e0:5a:10\nStaying in bootloader.")));
        QVERIFY(tool.print("WRITE", QByteArray("Hash of data verified.\nHard resetting via RTS pin...")));
        QStringList arguments{QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--port"), ACM0, _package};
        if (json)
            arguments.prepend(QStringLiteral("--json"));
        const Finished finished = run(arguments);
        QCOMPARE(finished.code, 0);
        QStringList shown;  // the tool's lines and the program's own, in the order they came
        if (json) {
            for (const QJsonObject& object : objects_of(finished.out))
                shown.append(object.value("kind").toString() + QLatin1Char(' ') +
                             object.value("value").toVariant().toString());
        } else {
            shown = finished.out.split(QLatin1Char('\n'));
        }
        const auto at = [&](const QString& wanted) {
            return std::find_if(shown.begin(), shown.end(),
                                [&](const QString& line) { return line.endsWith(wanted); }) -
                shown.begin();
        };
        QVERIFY2(
            at(QStringLiteral("Staying in bootloader.")) < at(QStringLiteral("ESP32-S3 detected on /dev/ttyACM0")) ||
                (json && at(QStringLiteral("Staying in bootloader.")) < at(QStringLiteral("detected /dev/ttyACM0"))),
            qPrintable(shown.join(QLatin1Char('\n'))));
        QVERIFY2(at(QStringLiteral("Hard resetting via RTS pin...")) <
                     (json ? at(QStringLiteral(
                                 "Firmware was written successfully. The device has restarted and is ready to use."))
                           : at(QStringLiteral("Flashing complete: Firmware was written successfully. The device has "
                                               "restarted and is ready to use."))),
                 qPrintable(shown.join(QLatin1Char('\n'))));
        QVERIFY(at(QStringLiteral("Staying in bootloader.")) < shown.size());
    }

    void usage_errors_in_json_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("an option after --port")
            << QStringList{"--port", "--json", "PACKAGE"} << "--port needs a value.";
        QTest::newRow("an unknown option before --json")
            << QStringList{"--fast", "--json", "PACKAGE"} << "Unknown option: --fast";
    }

    void usage_errors_in_json()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        FakeTool tool;
        plug({ACM0 + QStringLiteral("\t303a\t")});
        arguments.replaceInStrings(QStringLiteral("PACKAGE"), _package);
        const Finished finished = run(QStringList{QStringLiteral("--lang"), QStringLiteral("en")} + arguments);
        QCOMPARE(finished.code, int(EXIT_USAGE));
        QCOMPARE(tool.runs().size(), 0);
        QCOMPARE(finished.err, QString());
        const QList<QJsonObject> objects = objects_of(finished.out);
        QCOMPARE(objects.size(), 1);
        const QJsonObject outcome = objects.first().value("value").toObject();
        QCOMPARE(objects.first().value("kind").toString(), QStringLiteral("outcome"));
        QCOMPARE(outcome.value("result").toString(), QStringLiteral("usage"));
        QCOMPARE(outcome.value("exit_code").toInt(), int(EXIT_USAGE));
        QCOMPARE(outcome.value("message").toString(), message);
    }

    void help_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("-h, English") << QStringList{"-h", "--lang", "en"};
        QTest::newRow("--help, Russian") << QStringList{"--help", "--lang", "ru"};
    }

    void help()
    {
        QFETCH(QStringList, arguments);
        const Finished finished = run(arguments);
        QCOMPARE(finished.code, 0);
        const QStringList lines = finished.out.trimmed().split(QLatin1Char('\n'));
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString& line) { return line.startsWith(QStringLiteral("  -h, --help ")); }),
                 qPrintable(finished.out));
        for (const char* option : {"--report", "--list-ports"})
            QVERIFY2(finished.out.contains(QStringLiteral("  ") + QLatin1String(option)), option);
        // Two examples close it.
        QVERIFY2(lines.size() > 3, qPrintable(finished.out));
        const QStringList examples = lines.mid(lines.size() - 2);
        for (const QString& example : examples)
            QVERIFY2(example.startsWith(QStringLiteral("  halvorn-flash --")) &&
                         example.endsWith(QStringLiteral(".zip")),
                     qPrintable(example));
        QVERIFY(lines.at(lines.size() - 3).endsWith(QLatin1Char(':')));
    }

    void list_ports()
    {
        plug({QStringLiteral("/dev/ttyS0\t\tSerial"), QStringLiteral("/dev/ttyUSB0\t10c4\tCP2102\t1-1.4"),
              ACM0 + QStringLiteral("\t303a\tUSB JTAG/serial debug unit\t1-1.2")});
        const Finished plain = run({QStringLiteral("--list-ports"), QStringLiteral("--lang"), QStringLiteral("en")});
        QCOMPARE(plain.code, 0);
        QCOMPARE(plain.err, QString());
        QCOMPARE(plain.out,
                 QStringLiteral("/dev/ttyACM0 — USB JTAG/serial debug unit ★  seat 1-1.2\n"
                                "/dev/ttyUSB0 — CP2102  seat 1-1.4\n/dev/ttyS0 — Serial\n"));

        const Finished json = run({QStringLiteral("--json"), QStringLiteral("--list-ports")});
        QCOMPARE(json.code, 0);
        const QList<QJsonObject> objects = objects_of(json.out);
        QCOMPARE(objects.size(), 4);
        const QStringList devices{ACM0, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS0")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(objects[i].value("kind").toString(), QStringLiteral("port"));
            QCOMPARE(objects[i].value("port").toString(), devices[i]);
            QCOMPARE(objects[i].value("value").toObject().value("espressif").toBool(), i == 0);
            // Its seat, null for a port that has none.
            QCOMPARE(objects[i].value("value").toObject().value("seat"),
                     QList<QJsonValue>({"1-1.2", "1-1.4", QJsonValue::Null}).at(i));
        }
        QCOMPARE(objects[0].value("value").toObject().value("label").toString(),
                 QStringLiteral("/dev/ttyACM0 — USB JTAG/serial debug unit ★"));
        QCOMPARE(objects[3].value("kind").toString(), QStringLiteral("outcome"));
        QCOMPARE(objects[3].value("value").toObject().value("exit_code").toInt(), 0);

        plug({});
        const Finished none = run({QStringLiteral("--list-ports"), QStringLiteral("--lang"), QStringLiteral("en")});
        QCOMPARE(none.code, 0);
        QCOMPARE(none.out, QString());
        QCOMPARE(none.err.trimmed(), QStringLiteral("No serial ports found."));
    }

    void report_three_boards()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        qputenv("FAKE_FAIL_PORTS", "/dev/ttyACM1");
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("boards.csv"));
        const Finished finished =
            run({QStringLiteral("--json"), QStringLiteral("--report"), report, QStringLiteral("--port"), ACM0,
                 QStringLiteral("--port"), QStringLiteral("/dev/ttyACM1"), QStringLiteral("--port"),
                 QStringLiteral("/dev/ttyACM2"), _package});
        QCOMPARE(finished.code, 2);
        const QByteArray bytes = read_file(report);
        QVERIFY2(bytes.startsWith(REPORT_FIELDS.join(QLatin1Char(',')).toUtf8() + "\r\n"), bytes.constData());
        QCOMPARE(bytes.count("\r\n"), 4);
        QVERIFY(bytes.endsWith("\r\n"));
        const QList<QStringList> rows = report_rows(report);
        QCOMPARE(rows.size(), 3);

        QHash<QString, QJsonObject> boards;  // by port
        for (const QJsonObject& object : objects_of(finished.out)) {
            if (object.value("kind") == QLatin1String("board"))
                boards.insert(object.value("port").toString(), object.value("value").toObject());
        }
        QCOMPARE(boards.size(), 3);
        const QString sha256 = sha256_of(_package);
        for (const QStringList& row : rows) {
            QCOMPARE(row.size(), REPORT_FIELDS.size());
            const auto field = [&](const char* name) { return row.at(REPORT_FIELDS.indexOf(QLatin1String(name))); };
            const bool failed = field("port") == QLatin1String("/dev/ttyACM1");
            const QDateTime time = QDateTime::fromString(field("time"), Qt::ISODate);
            QVERIFY2(time.isValid() && field("time").endsWith(QLatin1Char('Z')), qPrintable(field("time")));
            QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 120);
            QCOMPARE(field("host"), QSysInfo::machineHostName());
            QCOMPARE(field("package"), QStringLiteral("station_V1.4.2.zip"));
            QCOMPARE(field("result"), failed ? QStringLiteral("device_not_found") : QStringLiteral("success"));
            QCOMPARE(field("mac"), failed ? QString() : QStringLiteral("7c:df:a1:e0:5a:10"));
            QCOMPARE(field("chip"), failed ? QString() : QStringLiteral("ESP32-S3 (QFN56)"));
            QCOMPARE(field("revision"), failed ? QString() : QStringLiteral("v0.2"));
            QCOMPARE(field("esptool"), failed ? QString() : QStringLiteral("5.3.1"));
            // A board no chip answered on is recorded with the package the run was given.
            QCOMPARE(field("sha256"), sha256);
            QCOMPARE(field("version"), QStringLiteral("V1.4.2"));
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]$")).match(field("seconds")).hasMatch());

            // The JSON object of the same board carries the same fields.
            const QJsonObject board = boards.value(field("port"));
            for (qsizetype i = 0; i < REPORT_FIELDS.size(); ++i) {
                const QJsonValue value = board.value(REPORT_FIELDS[i]);
                QVERIFY2(board.contains(REPORT_FIELDS[i]), qPrintable(REPORT_FIELDS[i]));
                if (REPORT_FIELDS[i] == QLatin1String("seconds"))
                    QCOMPARE(QString::number(value.toDouble(), 'f', 1), row[i]);
                else if (REPORT_FIELDS[i] != QLatin1String("time"))
                    QCOMPARE(value.isNull() ? QString() : value.toString(), row[i]);
            }
        }
    }

    void report_survives_a_kill()
    {
        FakeTool tool;
        tool.set("WRITE", "SLEEP_MS", "60000");
        qputenv("FAKE_FAIL_PORTS", "/dev/ttyACM1");
        QTemporaryDir dir;
        const QString pids = dir.filePath(QStringLiteral("pids"));
        qputenv("FAKE_PID_FILE", QFile::encodeName(pids));
        const QString report = dir.filePath(QStringLiteral("boards.csv"));
        QProcess process;
        start(process,
              {QStringLiteral("--report"), report, QStringLiteral("--port"), ACM0, QStringLiteral("--port"),
               QStringLiteral("/dev/ttyACM1"), QStringLiteral("--port"), QStringLiteral("/dev/ttyACM2"), _package});
        // The failing board is done; the other two write.
        QTRY_COMPARE_WITH_TIMEOUT(report_rows(report).size(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(job_leftovers(_temp).size(), 2, 15000);
        process.kill();  // as a crash ends it: no handler of its own runs
        QVERIFY(process.waitForFinished(10000));
        end_processes(pids);
        for (const QString& folder : job_leftovers(_temp))
            QDir(QDir(_temp).filePath(folder)).removeRecursively();

        const QByteArray bytes = read_file(report);
        QCOMPARE(bytes.count("\r\n"), 2);
        QVERIFY(bytes.endsWith("\r\n"));
        const QList<QStringList> rows = report_rows(report);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].size(), REPORT_FIELDS.size());
        QCOMPARE(rows[0].at(REPORT_FIELDS.indexOf("port")), QStringLiteral("/dev/ttyACM1"));
        QCOMPARE(rows[0].at(REPORT_FIELDS.indexOf("result")), QStringLiteral("device_not_found"));
    }

    void file_size_limit_data()
    {
        QTest::addColumn<bool>("report");  // the report's line passes the limit; else the first image
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");  // on standard error with a report, else as the outcome
        QTest::newRow("a report's line")
            << true << int(EXIT_REPORT_FAILED)
            << "The report can't be written: {path} (File too large). The line is stopped: no more boards are "
               "flashed.";
        QTest::newRow("an image unpacked") << false << int(EXIT_FLASH_ERROR) << "Flashing error: ~File too large";
    }

    // Under a file size limit (ulimit -f, here prlimit) a write past it fails as on a full disk.
    void file_size_limit()
    {
#ifdef _WIN32
        QSKIP("a file size limit is a POSIX resource limit");
#else
        QFETCH(bool, report);
        QFETCH(int, code);
        QFETCH(QString, said);
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        QVERIFY2(!prlimit.isEmpty(), "prlimit (util-linux) is not installed");
        FakeTool tool;
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("boards.csv"));
        // A report larger than the images, so that only its next line passes the limit.
        const QByteArray before = REPORT_FIELDS.join(QLatin1Char(',')).toUtf8() + "\r\n" +
            QByteArray("2026-12-17T12:26:15Z,line-3,COM5,,,,station_V1.4.2.zip,,,,device_not_found,,1.0\r\n")
                .repeated(100);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
        file.close();
        const qint64 limit = report ? before.size() + 60 : 1024;
        QStringList arguments{QStringLiteral("--fsize=%1").arg(limit), program(), QStringLiteral("--lang"),
                              QStringLiteral("en")};
        if (report)
            arguments << QStringLiteral("--report") << path;
        arguments << _package;
        const Finished finished = run(arguments, prlimit);
        QCOMPARE(finished.code, code);  // -1: killed by a signal
        QCOMPARE(read_file(path), before);  // the line cut back, nothing else changed
        const QString expected = QString(said).replace(QStringLiteral("{path}"), path);
        if (report)
            QVERIFY2(finished.err.contains(expected), qPrintable(finished.err));
        else
            QVERIFY2(matches(finished.last_line(), expected), qPrintable(finished.out));
            // cleanup(): no temporary folder left
#endif
    }

    // A reader taking 4 KiB every 50 ms and Ctrl+C, again and again, while the JSON lines wait on it:
    // each line comes whole, and what was shown and what the stop dropped are the tool's every byte.
    void stop_to_a_slow_reader()
    {
#ifdef _WIN32
        QSKIP("a stop is a signal here, the reader a named pipe");
#else
        // Lines of 79 bytes and a line feed, ending with one; all of it fits in what the job holds
        // back, so the tool has printed it all long before the stop.
        constexpr qint64 FLOOD = 2 * 64 * 1024 + 100 * 80;
        FakeTool tool;
        tool.set("WRITE", "FLOOD", QByteArray::number(FLOOD));
        tool.set("WRITE", "FLOOD_LINES");
        tool.set("WRITE", "SLEEP_MS", "60000");
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("out")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        QProcess process;
        process.setStandardOutputFile(QString::fromLocal8Bit(fifo));
        start(process, {QStringLiteral("--json"), QStringLiteral("--port"), ACM0, _package});
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        int stops = 0;
        for (bool ended = false; !ended && clock.elapsed() < 60000;) {
            QTest::qWait(50);
            char buffer[4096];
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got > 0)
                out.append(buffer, got);
            ended = got == 0 && process.state() == QProcess::NotRunning;
            // Once the flood is under way, a signal each turn for half a second.
            if (out.size() > 64 * 1024 && stops < 10 && process.state() == QProcess::Running) {
                QCOMPARE(ask_to_stop(process, SIGINT), QByteArray());
                ++stops;
            }
        }
        ::close(reader);
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), int(EXIT_STOPPED));
        QVERIFY(out.endsWith('\n'));
        const QList<QJsonObject> objects = objects_of(QString::fromUtf8(out));
        QCOMPARE(objects.size(), out.count('\n'));
        QCOMPARE(objects.last().value("kind").toString(), QStringLiteral("outcome"));
        qint64 shown = 0;
        qint64 unshown = -1;
        for (const QJsonObject& object : objects) {
            const QString kind = object.value("kind").toString();
            const QString value = object.value("value").toString();
            if (kind == QLatin1String("log") && !value.isEmpty() && value.count(QLatin1Char('x')) == value.size())
                shown += value.size() + 1;  // and its line feed
            if (kind == QLatin1String("unshown"))
                unshown = object.value("value").toInteger();
        }
        QVERIFY2(unshown > 0, qPrintable(QString::number(shown)));
        QCOMPARE(shown + unshown, FLOOD);
#endif
    }

    void report_unwritable_at_the_start_data()
    {
        QTest::addColumn<QString>("where");  // in the test's folder, or a path of the system's
        QTest::addColumn<QString>("message");  // {path}: the report's path; ~: the system's words
        const QString unwritable =
            QStringLiteral("The report can't be written: {path} (~). No board is flashed without a report on it.");
        const QString not_a_file = QStringLiteral(
            "The report can't be written: {path} is not a regular file (a folder, a device or a pipe), so the "
            "boards' lines would not be kept in it. Name a file. No board is flashed without a report on it.");
        QTest::newRow("in a missing folder") << "missing/boards.csv" << unwritable;
        QTest::newRow("a folder") << "." << not_a_file;
#ifndef _WIN32
        QTest::newRow("a pipe") << "pipe" << not_a_file;
        QTest::newRow("/dev/null") << "/dev/null" << not_a_file;
        QTest::newRow("/dev/full") << "/dev/full" << not_a_file;
#else
        QTest::newRow("NUL") << "//./NUL" << not_a_file;
#endif
    }

    void report_unwritable_at_the_start()
    {
        QFETCH(QString, where);
        QFETCH(QString, message);
        FakeTool tool;
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QTemporaryDir dir;
#ifndef _WIN32
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
#endif
        const QString report = QDir::cleanPath(QDir(dir.path()).filePath(where));
        const Finished finished =
            run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--report"), report, _package});
        QCOMPARE(finished.code, int(EXIT_REPORT_FAILED));
        QCOMPARE(tool.runs().size(), 0);
        QCOMPARE(finished.out, QString());
        // The refusal alone: no warning of the system's or of Qt's beside it.
        QVERIFY2(matches(finished.err.trimmed(), QString(message).replace("{path}", QDir::toNativeSeparators(report))),
                 qPrintable(finished.err));
    }

    void report_refused_at_the_start_data()
    {
        const QByteArray header = REPORT_FIELDS.join(QLatin1Char(',')).toUtf8() + "\r\n";
        const QByteArray row = "2026-12-17T12:26:15Z,line-3,COM5,,,,station_V1.4.2.zip,,,,device_not_found,,1.0\r\n";
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");  // {path}: the report's path
        QTest::newRow("an unfinished last line")
            << header + row + row.left(30)
            << "The report is not appended to: {path} ends in an unfinished line (an interrupted run or another "
               "program left it so), and the next line would be glued onto it. Finish or remove that line, or name "
               "another file. No board is flashed without a report on it.";
        QTest::newRow("another header")
            << QByteArray("time,port,result\r\n2026-12-01T10:00:00Z,COM5,success\r\n")
            << "The report is not appended to: {path} does not begin with this program's report header (" +
                REPORT_FIELDS.join(QLatin1Char(',')) +
                "), so new lines would not match its columns. Name a new file or a report this program began. No "
                "board is flashed without a report on it.";
    }

    void report_refused_at_the_start()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        FakeTool tool;
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("boards.csv"));
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        for (const bool wait : {false, true}) {
            QStringList arguments{QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--report"), report,
                                  _package};
            if (wait)
                arguments.prepend(QStringLiteral("--wait"));
            const Finished finished = run(arguments);
            QCOMPARE(finished.code, int(EXIT_REPORT_FAILED));
            QCOMPARE(tool.runs().size(), 0);
            QCOMPARE(finished.out, QString());
            QCOMPARE(finished.err.trimmed(), QString(message).replace("{path}", QDir::toNativeSeparators(report)));
            QCOMPARE(read_file(report), bytes);
        }
    }

    void report_unwritable_stops_the_line()
    {
        FakeTool tool;
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("boards.csv"));
        QProcess process;
        start(process,
              {QStringLiteral("--wait"), QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--report"),
               report, _package});
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("Waiting for Espressif boards.")));
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 1, failed: 0")));
        QCOMPARE(report_rows(report).size(), 1);
        // The report's disk is gone (a folder where the file was): the next board is flashed and
        // can't be recorded, and the line stops before the one after it.
        QVERIFY(QFile::remove(report));
        QVERIFY(QDir().mkdir(report));
        plug({ACM0 + QStringLiteral("\t303a\t"), QStringLiteral("/dev/ttyACM1\t303a\t")});
        QVERIFY(process.waitForFinished(20000));
        plug({ACM0 + QStringLiteral("\t303a\t"), QStringLiteral("/dev/ttyACM1\t303a\t"),
              QStringLiteral("/dev/ttyACM2\t303a\t")});
        QTest::qWait(700);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), int(EXIT_REPORT_FAILED));
        QCOMPARE(tool.runs().size(), 4);
        seen += text_of(process.readAllStandardOutput());
        const QString err = text_of(process.readAllStandardError());
        QVERIFY2(
            err.contains(QStringLiteral("The report can't be written: %1 (").arg(QDir::toNativeSeparators(report))) &&
                err.contains(QStringLiteral("The line is stopped: no more boards are flashed.")),
            qPrintable(err));
        QVERIFY(seen.trimmed().endsWith(QStringLiteral("Passed: 2, failed: 0")));
    }

    void package_read_once()
    {
        FakeTool tool;
        QTemporaryDir dir;
        // One path, two builds: a line flashes every board from the package as it read it at its
        // start, whatever is dropped over it since; the next start takes the new build.
        const QString package = write_versioned_package(dir.filePath(QStringLiteral("line.zip")), "V1.4.2");
        QVERIFY(!package.isEmpty());
        const QString first = sha256_of(package);
        const QString report = dir.filePath(QStringLiteral("boards.csv"));
        QProcess process;
        start(process,
              {QStringLiteral("--wait"), QStringLiteral("--json"), QStringLiteral("--report"), report, package});
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("\"kind\":\"waiting\"")));
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QVERIFY(wait_for(process, seen, QStringLiteral("\"kind\":\"count\"")));
        // A new build dropped over the old one, in place.
        const QString built = write_versioned_package(dir.filePath(QStringLiteral("new.zip")), "V1.5.0");
        QVERIFY(!built.isEmpty());
        QFile over(package);
        QVERIFY(over.open(QIODevice::WriteOnly | QIODevice::Truncate));
        over.write(read_file(built));
        over.close();
        const QString second = sha256_of(package);
        QVERIFY(first != second);
        plug({ACM0 + QStringLiteral("\t303a\t"), QStringLiteral("/dev/ttyACM1\t303a\t")});
        QVERIFY(wait_for(process, seen, QStringLiteral("\"passed\":2")));
#ifndef _WIN32
        // Then a FIFO in its place, which no one writes: nothing of the line waits on it.
        QVERIFY(QFile::remove(package));
        QCOMPARE(::mkfifo(QFile::encodeName(package).constData(), 0600), 0);
        plug({ACM0 + QStringLiteral("\t303a\t"), QStringLiteral("/dev/ttyACM1\t303a\t"),
              QStringLiteral("/dev/ttyACM2\t303a\t")});
        QVERIFY(wait_for(process, seen, QStringLiteral("\"passed\":3")));
        const int boards = 3;
#else
        const int boards = 2;
#endif
        if (stop(process, seen))
            QCOMPARE(process.exitCode(), 0);
        QStringList versions;
        QStringList hashes;
        for (const QJsonObject& object : objects_of(seen)) {
            if (object.value("kind") != QLatin1String("board"))
                continue;
            versions.append(object.value("value").toObject().value("version").toString());
            hashes.append(object.value("value").toObject().value("sha256").toString());
        }
        QCOMPARE(versions, QStringList(boards, QStringLiteral("V1.4.2")));
        QCOMPARE(hashes, QStringList(boards, first));
        const QList<QStringList> rows = report_rows(report);
        QCOMPARE(rows.size(), boards);
        for (const QStringList& row : rows) {
            QCOMPARE(row.at(REPORT_FIELDS.indexOf("version")), QStringLiteral("V1.4.2"));
            QCOMPARE(row.at(REPORT_FIELDS.indexOf("sha256")), first);
        }

        // The next start reads the new build.
        QFile::remove(package);
        QVERIFY(QFile::copy(built, package));
        plug({ACM0 + QStringLiteral("\t303a\t")});
        const Finished finished = run({QStringLiteral("--json"), QStringLiteral("--report"), report, package});
        QCOMPARE(finished.code, 0);
        const QList<QStringList> after = report_rows(report);
        QCOMPARE(after.size(), boards + 1);
        QCOMPARE(after.last().at(REPORT_FIELDS.indexOf("version")), QStringLiteral("V1.5.0"));
        QCOMPARE(after.last().at(REPORT_FIELDS.indexOf("sha256")), second);
    }

    void plug_while_port_busy()
    {
        FakeTool tool;
        tool.set("WRITE", "SLEEP_MS", "6000");
        QProcess process;
        start(process, {QStringLiteral("--wait"), QStringLiteral("--lang"), QStringLiteral("en"), _package});
        QString seen;
        QVERIFY(wait_for(process, seen, QStringLiteral("Waiting for Espressif boards.")));
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), 2, 10000);
        // The board is pulled mid-write and another one plugged in after the grace, while esptool
        // still holds the port.
        plug({});
        QTest::qWait(3700);
        plug({ACM0 + QStringLiteral("\t303a\t")});
        QVERIFY(wait_for(process, seen,
                         QStringLiteral("[/dev/ttyACM0] Board plugged in on /dev/ttyACM0; it is flashed when the "
                                        "flash running there ends")));
        QCOMPARE(tool.runs().size(), 2);
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 1, failed: 0")));
        QTRY_COMPARE_WITH_TIMEOUT(tool.runs().size(), 4, 10000);
        QVERIFY(wait_for(process, seen, QStringLiteral("Passed: 2, failed: 0")));
        QCOMPARE(seen.count(QStringLiteral("] Board plugged in on /dev/ttyACM0\n")), 2);
        if (stop(process, seen))
            QCOMPARE(process.exitCode(), 0);
        QCOMPARE(tool.runs().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestConsole)
#include "test_console.moc"
