// Where the program looks for esptool: beside its executable, links resolved.
//
// | case                 | what it guards                                                    |
// |----------------------|-------------------------------------------------------------------|
// | started_through_link | a link to the executable elsewhere still finds the tool beside it |
// |                      | (on Windows a started program is never a link: it is started whole) |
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
};

QTEST_GUILESS_MAIN(TestToolLocation)
#include "test_tool_location.moc"
