// Where the program looks for esptool: beside its executable, links resolved.
//
// | case                 | what it guards                                                    |
// |----------------------|-------------------------------------------------------------------|
// | started_through_link | a link to the executable elsewhere still finds the tool beside it |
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
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("print_tool_path");
        QVERIFY(QFile::exists(program));
        const QString expected = QDir(QFileInfo(program).canonicalPath()).filePath("esptool.exe");

        QTemporaryDir elsewhere;
        const QString link = QDir(elsewhere.path()).filePath("linked_program");
        if (!QFile::link(program, link))
            QSKIP("this file system has no symbolic links");

        for (const QString& start : {program, link}) {
            QProcess process;
            process.start(start, {});
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestToolLocation)
#include "test_tool_location.moc"
