// SPDX-License-Identifier: MIT
// Choosing a package by dropping its file on the window, and the start-up argument's rules.
//
// | case                  | what it guards                                                       |
// |-----------------------|----------------------------------------------------------------------|
// | drop_as_dialog        | a dropped file: same path, version, status and box as the dialog     |
// | refused_drop          | several files, a folder, a web address, during a flash: no box       |
// | drop_outside_handler  | the package is chosen after the drop returns, never inside it        |
// | package_argument      | exactly one argument naming an existing file; its absolute path      |
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"
#include "ui/package_drop.h"
#include "ui/wrap_label.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace halvorn;
using namespace halvorn::test;

namespace {

// What the window shows after choosing: the path, the version, the badge, the status line, the boxes.
QStringList outcome(const WindowFixture& fixture)
{
    const ProgrammerApp& app = *fixture.app;
    return QStringList{ui(app).ent_zip->text(), ui(app).lbl_version_value->text(), ui(app).badge->text(),
                       ui(app).lbl_status->text()} +
        fixture.dialogs.boxes();
}

// Sends a drag over the window and then the drop; whether each was accepted.
std::pair<bool, bool> drag_and_drop(QWidget& window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

}  // namespace

class TestPackageDrop : public QObject {
    Q_OBJECT

    QTemporaryDir _files;

    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = _files.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void drop_as_dialog_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("good package") << write_good_package(_files.path(), "station_v2.4.0.zip");
        const QString missing = _files.filePath("missing.zip");
        QVERIFY(write_zip(missing, members_named({"a.ino.bin", "boot_app0.bin"})));
        QTest::newRow("images missing") << missing;
        QTest::newRow("not a ZIP") << file("notes.zip", "this is no archive");
        QTest::newRow("any file, as the dialog's \"All files\"") << file("firmware.bin", "\xe9 image");
    }

    void drop_as_dialog()
    {
        QFETCH(QString, path);
        WindowFixture by_dialog;
        by_dialog.dialogs.files_to_choose = {path};
        ui(*by_dialog.app).btn_browse->click();
        QVERIFY(settle(*by_dialog.app));

        WindowFixture by_drop;
        QCOMPARE(drag_and_drop(*by_drop.app, {QUrl::fromLocalFile(path)}), std::make_pair(true, true));
        QTRY_COMPARE(outcome(by_drop), outcome(by_dialog));
        QCOMPARE(by_drop.app->package(), by_dialog.app->package());
        QVERIFY(!by_dialog.dialogs.calls.isEmpty());
    }

    void refused_drop_data()
    {
        const QString package = write_good_package(_files.path(), "refused_v1.0.zip");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("flashing");
        QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(package), QUrl::fromLocalFile(package)} << false;
        QTest::newRow("a folder") << QList<QUrl>{QUrl::fromLocalFile(_files.path())} << false;
        QTest::newRow("a web address") << QList<QUrl>{QUrl("https://example.com/station_v1.0.zip")} << false;
        QTest::newRow("a file that is gone") << QList<QUrl>{QUrl::fromLocalFile(_files.filePath("gone.zip"))} << false;
        QTest::newRow("nothing") << QList<QUrl>{} << false;
        QTest::newRow("during a flash") << QList<QUrl>{QUrl::fromLocalFile(package)} << true;
    }

    void refused_drop()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, flashing);
        WindowFixture fixture;
        ProgrammerApp& app = *fixture.app;
        app.set_running(flashing);
        const QStringList before = outcome(fixture);

        QCOMPARE(drag_and_drop(app, urls), std::make_pair(false, false));
        QTest::qWait(50);
        QCOMPARE(outcome(fixture), before);
        QCOMPARE(app.package(), QString());
        QVERIFY(fixture.dialogs.calls.isEmpty());
    }

    void drop_outside_handler()
    {
        // A box opened inside the drop would keep the file manager waiting until it is closed.
        WindowFixture fixture;
        const QString bad = file("bad.zip", "no archive");
        QCOMPARE(drag_and_drop(*fixture.app, {QUrl::fromLocalFile(bad)}), std::make_pair(true, true));
        QVERIFY(fixture.dialogs.calls.isEmpty());
        QTRY_COMPARE(fixture.dialogs.boxes().size(), 1);

        // A flash started before the queued choice runs keeps its package.
        const QString good = write_good_package(_files.path(), "late_v3.0.zip");
        QCOMPARE(drag_and_drop(*fixture.app, {QUrl::fromLocalFile(good)}), std::make_pair(true, true));
        fixture.app->set_running(true);
        QTest::qWait(50);
        QCOMPARE(fixture.app->package(), QString());
    }

    void package_argument_data()
    {
        const QString package = write_good_package(_files.path(), "argument_v1.2.zip");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("chosen");  // empty: ignored
        QTest::newRow("one file") << QStringList{"Halvorn-Programmer", package} << package;
        QTest::newRow("relative to the working folder")
            << QStringList{"Halvorn-Programmer", QDir::current().relativeFilePath(package)} << package;
        QTest::newRow("Cyrillic name") << QStringList{"Halvorn-Programmer", file("прошивка_v1.zip", "x")}
                                       << _files.filePath("прошивка_v1.zip");
        QTest::newRow("no argument") << QStringList{"Halvorn-Programmer"} << QString();
        QTest::newRow("two arguments") << QStringList{"Halvorn-Programmer", package, package} << QString();
        QTest::newRow("a switch") << QStringList{"Halvorn-Programmer", "--verbose"} << QString();
        QTest::newRow("a folder") << QStringList{"Halvorn-Programmer", _files.path()} << QString();
        QTest::newRow("missing file") << QStringList{"Halvorn-Programmer", _files.filePath("none.zip")} << QString();
    }

    void package_argument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, chosen);
        QCOMPARE(halvorn::package_argument(arguments).value_or(QString()), chosen);
    }
};

QTEST_MAIN(TestPackageDrop)
#include "test_package_drop.moc"
