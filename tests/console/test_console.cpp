// halvorn-flash end to end: the program run as a process beside the fake esptool, its ports from a
// file the test rewrites (plugging and unplugging boards), its output read as a user or a script
// reads it.
//
// | case                        | what it guards                                                   |
// |-----------------------------|------------------------------------------------------------------|
// | one_board                   | the best Espressif port taken, echo, texts, outcome last, piped  |
// | exit_codes                  | each refusal and outcome its code and last line, checks' order   |
// | several_boards_one_failing  | parallel jobs, own temporary folders, prefixes, table, exit code |
// | all_and_network_ports       | --all takes every Espressif port; network ports passed as given  |
// | one_board_two_names         | a port named twice in two ways: one job, under the first name    |
// | json_lines                  | every line a JSON object whatever the tool prints, outcome last  |
// | terminal_progress           | on a terminal one progress line redrawn, the tool's own hidden   |
// | wait_flashes_each_plug      | --wait: a board plugged later, a board plugged again             |
// | wait_reset_is_not_a_plug    | a board back within the grace after its reset: not flashed again |
// | stop_mid_flash              | Ctrl+C, Ctrl+\, SIGTERM: tool ended, folders gone, exit code   |
// | reaps_what_it_adopts        | as a subreaper (process 1): watchers and leftovers reaped         |
#include "console/options.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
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

}  // namespace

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
                                         << "Firmware not selected: Select a firmware ZIP file first. File: nowhere.zip"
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
            << "No Espressif board (★) found. Ports found:\n  /dev/ttyUSB0 — CH340\n  /dev/ttyS0 — Serial" << 0;
        QTest::newRow("no ports") << QStringList{"PACKAGE"} << QStringList{} << QByteArray() << false << 2
                                  << "No Espressif board (★) found. Ports found:\n  (none)" << 0;
        QTest::newRow("tool missing") << QStringList{"PACKAGE"} << board << QByteArray() << true << 5
                                      << "esptool.exe not found: Put esptool.exe in the same folder as "
                                         "halvorn-flash-listed~Expected path: "
                                      << 0;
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
        for (QString& argument : arguments) {
            argument = argument == QLatin1String("PACKAGE") ? _package
                : argument == QLatin1String("INCOMPLETE")   ? incomplete
                : argument == QLatin1String("NOTZIP")       ? not_zip
                : argument == QLatin1String("HUGE")         ? huge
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
        tool.set("WRITE", "SLEEP_MS", "1500");
        qputenv("FAKE_FAIL_PORTS", "/dev/ttyACM1");
        QElapsedTimer clock;
        clock.start();
        const Finished finished =
            run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--port"),
                 QStringLiteral("/dev/ttyACM0"), QStringLiteral("--port"), QStringLiteral("/dev/ttyACM1"),
                 QStringLiteral("--port=/dev/ttyACM2"), _package});
        // Three writes of 1.5 s one after the other would take 4.5 s.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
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

    void terminal_progress()
    {
#ifdef _WIN32
        QSKIP("a pseudo-terminal is had through script(1) on Linux");
#else
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("script(1) is not installed");
        FakeTool tool;
        QVERIFY(tool.print("WRITE", fixture(QStringLiteral("esptool5/write-flash.out"))));
        tool.set("WRITE", "TRICKLE");
        plug({ACM0 + QStringLiteral("\t303a\t")});
        const QString command = QStringLiteral("'%1' --lang en '%2'").arg(program(), _package);
        const Finished finished = run({QStringLiteral("-qefc"), command, QStringLiteral("/dev/null")}, script);
        QCOMPARE(finished.code, 0);
        QString out = finished.out;
        out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // the terminal's own line ends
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
        QTest::newRow("one board, Ctrl+\\") << QStringList{"--port", ACM0} << int(SIGQUIT) << 1 << int(EXIT_STOPPED)
                                            << "Flashing error: The flash job was stopped.";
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
};

QTEST_GUILESS_MAIN(TestConsole)
#include "test_console.moc"
