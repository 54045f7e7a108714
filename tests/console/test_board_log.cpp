// SPDX-License-Identifier: MIT
// Each board's own log (--log-dir): its name, what it holds, a flood kept to its limit, a disk
// that fills; the last ones through the real program beside the fake esptool.
//
// | case               | what it guards                                                          |
// |--------------------|-------------------------------------------------------------------------|
// | file_name          | MAC (else port) and start time in UTC, safe for a file name             |
// | flood_kept         | past the limit nothing more is written; one line says how much was left |
// | failed_write       | a write that fails is reported once; later text is dropped              |
// | named_by_mac       | the file takes the MAC once known; two logs of one name both kept        |
// | folder_refused     | a folder that can't be written is refused at the start: exit 6          |
// | board_logs         | each board's file: the console's lines and the tool's output of both runs, named in the row
// and JSON | | flood_in_the_log   | 20 MB of tool output: the file stops at 16 MiB and says what was left out | |
// full_disk          | a log on a full disk: said once, marked in the row, the flash goes on    |
#include "console/board_log.h"
#include "tests/support/fake_tool.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef __linux__
#include <sys/mount.h>
#include <sys/resource.h>
#endif

using namespace halvorn;
using namespace halvorn::test;

namespace {

using halvorn::test::contents;
using halvorn::test::write_file;

const QDateTime START(QDate(2026, 12, 18), QTime(3, 4, 5, 678), Qt::UTC);

QString program()
{
#ifdef _WIN32
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("halvorn-flash-listed.exe"));
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("halvorn-flash-listed"));
#endif
}

QStringList files_in(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden); }

struct Finished {
    int code = -1;
    QString out;
    QString err;
};

Finished run(const QStringList& arguments)
{
    QProcess process;
    process.start(program(), arguments);
    if (!process.waitForFinished(120000))
        process.kill();
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace

class TestBoardLog : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    QString _package;

private slots:
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        use_temp_root(_work.path());
        qputenv("HALVORN_TEST_PORTS", QFile::encodeName(_work.filePath(QStringLiteral("no-ports.txt"))));
        _package = write_good_package(_work.path(), QStringLiteral("station_V1.4.2.zip"));
        QVERIFY(!_package.isEmpty());
    }

    void file_name_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("a MAC") << "7c:df:a1:e0:5a:10"
                               << "7c_df_a1_e0_5a_10_20261218T030405.678Z.log";
        QTest::newRow("a Linux port") << "/dev/ttyACM0"
                                      << "ttyACM0_20261218T030405.678Z.log";
        QTest::newRow("a COM port") << "COM5"
                                    << "COM5_20261218T030405.678Z.log";
        QTest::newRow("a network port") << "rfc2217://bench-2:4000?ign_set_control"
                                        << "rfc2217___bench-2_4000_ign_set_control_20261218T030405.678Z.log";
    }

    void file_name()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QCOMPARE(BoardLog::file_name(key, START), name);
        // The same moment in another zone names the same file.
        QCOMPARE(BoardLog::file_name(key, START.toOffsetFromUtc(3 * 3600)), name);
    }

    void flood_kept()
    {
        QTemporaryDir dir;
        BoardLog log(dir.path(), QStringLiteral("COM5"), START, QStringLiteral("en"), 100);
        QVERIFY(log.write(QString(60, QLatin1Char('a'))));  // 61 bytes with its line feed
        QVERIFY(log.write(QString(60, QLatin1Char('b'))));  // past the limit: left out
        QVERIFY(log.write(QStringLiteral("c")));  // fits, but comes after what was left out
        log.finish({});
        const QByteArray written = contents(dir.filePath(log.name()));
        QCOMPARE(written.left(61), QByteArray(60, 'a') + '\n');
        QCOMPARE(QString::fromUtf8(written.mid(61)),
                 fill(fill(text(QStringLiteral("en"), QStringLiteral("console_log_left_out")), "size", "63"), "limit",
                      "100") +
                     QLatin1Char('\n'));
    }

    void failed_write()
    {
        QTemporaryDir dir;
        qint64 room = 10;
        BoardLog log(dir.path(), QStringLiteral("COM5"), START, QStringLiteral("en"), BoardLog::SIZE_LIMIT,
                     [&room](QFile& file, const char* data, qint64 size) -> qint64 {
                         if (room == 0)
                             return -1;
                         const qint64 put = file.write(data, std::min(size, room));
                         room -= put;
                         return put;
                     });
        QVERIFY(log.write(QStringLiteral("12345")));
        QVERIFY(!log.write(QStringLiteral("67890")));  // the disk is full part way
        QVERIFY(!log.error().isEmpty());
        QVERIFY(log.write(QStringLiteral("more")));  // said once: later text just goes
        log.finish({});
        QCOMPARE(contents(dir.filePath(log.name())), QByteArray("12345\n6789"));
    }

    void named_by_mac()
    {
        QTemporaryDir dir;
        const QString mac = QStringLiteral("7c:df:a1:e0:5a:10");
        QStringList names;
        for (int i = 0; i < 2; ++i) {
            BoardLog log(dir.path(), QStringLiteral("/dev/ttyACM0"), START, QStringLiteral("en"));
            QCOMPARE(log.name(), QStringLiteral("ttyACM0_20261218T030405.678Z.log"));
            QVERIFY(log.write(QStringLiteral("run %1").arg(i)));
            log.finish(mac);
            names.append(log.name());
        }
        QCOMPARE(names,
                 (QStringList{"7c_df_a1_e0_5a_10_20261218T030405.678Z.log",
                              "7c_df_a1_e0_5a_10_20261218T030405.678Z_2.log"}));
        QCOMPARE(contents(dir.filePath(names[1])), QByteArray("run 1\n"));
        QCOMPARE(files_in(dir.path()), names);
    }

    void folder_refused()
    {
        FakeTool tool;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a-file"));
        QFile(file).open(QIODevice::WriteOnly);
        const Finished finished = run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--log-dir"),
                                       file, QStringLiteral("--port"), QStringLiteral("/dev/ttyACM0"), _package});
        QCOMPARE(finished.code, 6);
        QVERIFY2((finished.out + finished.err)
                     .contains(QStringLiteral("The boards' logs can't be written: ") + QDir::toNativeSeparators(file)),
                 qPrintable(finished.out + finished.err));
        QCOMPARE(tool.runs().size(), 0);
    }

    void board_logs()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        QVERIFY(tool.print("WRITE", fixture(QStringLiteral("esptool5/write-flash.out"))));
        qputenv("FAKE_FAIL_PORTS", "/dev/ttyACM1");
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("logs"));
        const QString report = dir.filePath(QStringLiteral("boards.csv"));
        const Finished finished =
            run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--json"), QStringLiteral("--log-dir"),
                 logs, QStringLiteral("--report"), report, QStringLiteral("--port"), QStringLiteral("/dev/ttyACM0"),
                 QStringLiteral("--port"), QStringLiteral("/dev/ttyACM1"), _package});
        qunsetenv("FAKE_FAIL_PORTS");
        QCOMPARE(finished.code, 2);
        const QStringList names = files_in(logs);
        QCOMPARE(names.size(), 2);
        // The board that answered is known by its MAC; the one that did not, by its port.
        const QString flashed = names.filter(QStringLiteral("7c_df_a1_e0_5a_10_")).value(0);
        const QString silent = names.filter(QStringLiteral("ttyACM1_")).value(0);
        QVERIFY2(!flashed.isEmpty() && !silent.isEmpty(), qPrintable(names.join(", ")));
        const QString log = QString::fromUtf8(contents(QDir(logs).filePath(flashed)));
        // Both runs of the tool on that board, each after its command.
        int runs = 0;
        for (const QStringList& args : tool.runs()) {
            if (!args.contains(QStringLiteral("/dev/ttyACM0")))
                continue;
            ++runs;
            QVERIFY2(log.contains(FakeTool::echo(args).trimmed()), qPrintable(log.left(2000)));
        }
        QCOMPARE(runs, 2);
        QVERIFY(log.contains(QString::fromUtf8(fixture(QStringLiteral("esptool5/chip-id.out"))).trimmed()));
        QVERIFY(log.contains(QStringLiteral("\nESP32-S3 detected on /dev/ttyACM0\n")));
        QVERIFY(log.contains(QStringLiteral("Writing at 0x00016db7")));
        QVERIFY(log.contains(QStringLiteral("Hash of data verified.")));
        QVERIFY2(log.trimmed().endsWith(QStringLiteral("Firmware was written successfully. The device has restarted "
                                                       "and is ready to use.")),
                 qPrintable(log.right(300)));
        // The row and the JSON object name each board's file.
        const QByteArray csv = contents(report);
        QVERIFY2(csv.contains(",success,,") && csv.contains(flashed.toUtf8() + "\r\n"), csv.constData());
        QVERIFY(csv.contains(silent.toUtf8() + "\r\n"));
        QStringList named;
        for (const QString& line : finished.out.split(QLatin1Char('\n'))) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.value("kind").toString() == QLatin1String("board"))
                named.append(object.value("value").toObject().value("log").toString());
        }
        named.sort();
        QCOMPARE(named, (QStringList{flashed, silent}));
    }

    void flood_in_the_log()
    {
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        tool.set("WRITE", "FLOOD", "20000000");
        tool.set("WRITE", "FLOOD_LINES");
        QTemporaryDir dir;
        const Finished finished = run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--log-dir"),
                                       dir.path(), QStringLiteral("--port"), QStringLiteral("/dev/ttyACM0"), _package});
        QCOMPARE(finished.code, 0);
        const QStringList names = files_in(dir.path());
        QCOMPARE(names.size(), 1);
        const QByteArray log = contents(dir.filePath(names.first()));
        QVERIFY2(log.size() <= BoardLog::SIZE_LIMIT + 200, QByteArray::number(log.size()).constData());
        QVERIFY(log.size() > BoardLog::SIZE_LIMIT - 200);
        const QString last = QString::fromUtf8(log).trimmed().section(QLatin1Char('\n'), -1);
        QVERIFY2(last.startsWith(QStringLiteral("[halvorn-flash] ")) && last.contains(QStringLiteral("16777216 bytes")),
                 qPrintable(last));
    }

    void full_disk()
    {
#ifndef __linux__
        QSKIP("a small file system of its own, or a file size limit, is made on Linux");
#else
        QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(disk));
        // A small tmpfs where the test may mount one (root); else a file size limit on the
        // program, which fails its writes past it as a full disk does (EFBIG instead of ENOSPC).
        const bool mounted = ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") == 0;
        struct Unmount {
            QByteArray path;
            bool mounted;
            ~Unmount()
            {
                if (mounted)
                    ::umount2(path.constData(), MNT_DETACH);
            }
        } unmount{QFile::encodeName(disk), mounted};
        FakeTool tool;
        QVERIFY(tool.print("CHECK", fixture(QStringLiteral("esptool5/chip-id.out"))));
        tool.set("WRITE", "FLOOD", "300000");
        tool.set("WRITE", "FLOOD_LINES");
        const QString report = dir.filePath(QStringLiteral("boards.csv"));
        QProcess process;
        if (!mounted)
            process.setChildProcessModifier([] {
                const rlimit limit{64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        process.start(program(),
                      {QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--log-dir"), disk,
                       QStringLiteral("--report"), report, QStringLiteral("--port"), QStringLiteral("/dev/ttyACM0"),
                       _package});
        QVERIFY(process.waitForFinished(120000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, qPrintable(err));  // the flash went on
        const QString said = QStringLiteral("The board's log can't be written on in ") + disk;
        QVERIFY2(err.count(said) == 1, qPrintable(err));
        QVERIFY2(err.contains(mounted ? QStringLiteral("No space left on device") : QStringLiteral("File too large")),
                 qPrintable(err));
        QVERIFY2(contents(report).contains(".log (incomplete)\r\n"), contents(report).constData());
#endif
    }
};

QTEST_GUILESS_MAIN(TestBoardLog)
#include "test_board_log.moc"
