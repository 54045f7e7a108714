// SPDX-License-Identifier: MIT
// Where the program looks for esptool: beside its executable, links resolved.
//
// | case                 | what it guards                                                    |
// |----------------------|-------------------------------------------------------------------|
// | started_through_link | a link to the executable elsewhere still finds the tool beside it |
// |                      | (on Windows a started program is never a link: it is started whole) |
// | beside_then_path     | Linux: esptool.exe beside the program first, then `esptool` on     |
// |                      | PATH; neither: the path beside, which the missing-tool text names   |
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestToolLocation : public QObject {
    Q_OBJECT

private slots:
    void started_through_link()
    {
#ifdef _WIN32
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("print_tool_path.exe");
#else
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("print_tool_path");
#endif
        QVERIFY(QFile::exists(program));
        const QString expected = QDir(QFileInfo(program).canonicalPath()).filePath("esptool.exe");

        QStringList starts{program};
#ifndef _WIN32
        // Windows' links are shortcut files that the shell resolves before it starts the program.
        QTemporaryDir elsewhere;
        const QString link = QDir(elsewhere.path()).filePath("linked_program");
        if (!QFile::link(program, link))
            QSKIP("this file system has no symbolic links");
        starts.append(link);
#endif
        for (const QString& start : starts) {
            QProcess process;
            process.start(start, {});
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), expected);
        }
    }

#ifndef _WIN32
    void beside_then_path_data()
    {
        QTest::addColumn<bool>("beside");  // an esptool.exe beside the program
        QTest::addColumn<bool>("on_path");  // an executable esptool in the folder PATH names
        QTest::addColumn<bool>("path_chosen");  // PATH's esptool is the one run
        QTest::newRow("beside only") << true << false << false;
        QTest::newRow("beside comes first") << true << true << false;
        QTest::newRow("on PATH only") << false << true << true;
        QTest::newRow("neither") << false << false << false;
    }

    void beside_then_path()
    {
        QFETCH(bool, beside);
        QFETCH(bool, on_path);
        QFETCH(bool, path_chosen);
        QTemporaryDir program_dir;
        QTemporaryDir path_dir;
        const QString program = program_dir.filePath("print_tool_path");
        QVERIFY(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("print_tool_path"), program));
        const auto executable = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n") > 0 &&
                file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        };
        const QString beside_path = QDir(QFileInfo(program).canonicalPath()).filePath("esptool.exe");
        const QString path_tool = QDir(QFileInfo(path_dir.path()).canonicalFilePath()).filePath("esptool");
        if (beside)
            QVERIFY(executable(beside_path));
        if (on_path)
            QVERIFY(executable(path_tool));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", QFileInfo(path_dir.path()).canonicalFilePath());
        process.setProcessEnvironment(environment);
        process.start(program, {});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), path_chosen ? path_tool : beside_path);
    }
#endif
};

QTEST_GUILESS_MAIN(TestToolLocation)
#include "test_tool_location.moc"
