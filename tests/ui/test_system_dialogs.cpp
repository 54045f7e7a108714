// SPDX-License-Identifier: MIT
// The real dialogs, answered as a user would: Qt's file dialog leaves nothing under the user's
// configuration (nor in the registry), and every box shows its text as plain text.
//
// | case                  | what it guards                                                      |
// |-----------------------|---------------------------------------------------------------------|
// | file_dialog           | choosing and cancelling leave the home and config folders as found, |
// |                       | other Qt programs' QtProject.conf byte for byte, and what another   |
// |                       | program wrote while the dialog was open; a system-wide file's keys  |
// |                       | are never taken for the user's                                      |
// | boxes_are_plain_text  | warning, error, information: text exactly as given, never markup    |
// | whole_run             | choose through the dialog, flash a member named as markup, close:   |
// |                       | a plain-text error box with the job's text, and no state left       |
#include "core/flash_job.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

using namespace halvorn;
using namespace halvorn::test;

namespace {

// Answers the next modal dialog of type T once it is up, and again on every tick until it is done:
// the file dialog may still be settling its folder and refuse the first answer.
template <typename T> void answer_next(std::function<void(T*)> answer)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, seen = false]() mutable {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!std::exchange(seen, true))
            QObject::connect(dialog, &QDialog::finished, poll, [poll] {
                poll->stop();
                poll->deleteLater();
            });
        answer(dialog);
    });
    poll->start();
}

// As a user does: the path typed into the file name box, then Open. False (having said why) when
// the dialog has no such box; the caller then rejects it, and the test sees no file chosen.
bool type_and_open(QFileDialog* dialog, const QString& path)
{
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        qWarning("the file dialog has no file name box");
        return false;
    }
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept();
    return true;
}

struct Box {
    QString kind;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

QString kind_of(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Warning:
        return QStringLiteral("warning");
    case QMessageBox::Critical:
        return QStringLiteral("error");
    case QMessageBox::Information:
        return QStringLiteral("information");
    default:
        return QStringLiteral("other");
    }
}

void read_and_close_next_box(Box& seen)
{
    answer_next<QMessageBox>([&seen](QMessageBox* box) {
        seen = {kind_of(box->icon()), box->windowTitle(), box->text(), box->textFormat()};
        box->accept();
    });
}

const QString MARKUP = QStringLiteral("<b>x</b>.ino.bin");

}  // namespace

class TestSystemDialogs : public QObject {
    Q_OBJECT

public:
    TestSystemDialogs(QString home, QString system) : _home(std::move(home)), _system(std::move(system)) { }

private:
    const QString _home;  // HOME and XDG_CONFIG_HOME
    const QString _system;  // XDG_CONFIG_DIRS: where a system-wide QtProject.conf lies
    QTemporaryDir _temp;
    QTemporaryDir _files;

    // Whatever Qt may have kept: the files under the home folder, and on Windows the QtProject key.
    QStringList stored_state() const
    {
        QStringList state;
        QDirIterator files(_home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            state.append(file.fileName() + (file.open(QIODevice::ReadOnly) ? ": " + file.readAll() : QByteArray()));
        }
#ifdef _WIN32
        if (QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat)
                .childGroups()
                .contains(QStringLiteral("QtProject"), Qt::CaseInsensitive)) {
            const QSettings key(QStringLiteral("HKEY_CURRENT_USER\\Software\\QtProject"), QSettings::NativeFormat);
            state.append(QStringLiteral("QtProject key"));
            for (const QString& name : key.allKeys())
                state.append(name + QLatin1Char('=') + key.value(name).toString());
        }
#endif
        state.sort();
        return state;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_temp.isValid() && _files.isValid());
        use_temp_root(_temp.path());
#ifndef _WIN32
        QCOMPARE(stored_state(), QStringList{});
#endif
    }

    // Each case starts from an empty home, and on Windows without the QtProject key.
    void cleanup()
    {
#ifdef _WIN32
        QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat)
            .remove(QStringLiteral("QtProject"));
#endif
        QFile::remove(QDir(_system).filePath("QtProject.conf"));
        QDir home(_home);
        for (const QString& entry :
             home.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            QFileInfo(home.filePath(entry)).isDir() ? QDir(home.filePath(entry)).removeRecursively()
                                                    : QFile::remove(home.filePath(entry));
        }
    }

    void file_dialog_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QByteArray>("others");  // QtProject.conf as other Qt programs left it; empty: none
        QTest::addColumn<bool>("meanwhile");  // another Qt program writes while the dialog is open
        QTest::addColumn<bool>("system_wide");  // a system-wide QtProject.conf holds the dialog's keys
        const QByteArray others = "[FileDialog]\nhistory=file:///srv/elsewhere\nviewMode=Detail\n\n[Qt]\nkept=1\n";
        QTest::newRow("a package chosen") << true << QByteArray() << false << false;
        QTest::newRow("cancelled") << false << QByteArray() << false << false;
        QTest::newRow("chosen, other programs' settings present") << true << others << false << false;
        QTest::newRow("cancelled, other programs' settings present") << false << others << false << false;
        QTest::newRow("chosen, another program writes meanwhile") << true << QByteArray() << true << false;
        QTest::newRow("cancelled, another program writes meanwhile, settings present")
            << false << others << true << false;
        QTest::newRow("chosen, a system-wide file") << true << QByteArray() << false << true;
        QTest::newRow("cancelled, a system-wide file") << false << QByteArray() << false << true;
        QTest::newRow("chosen, a system-wide file and the user's own") << true << others << false << true;
    }

    void file_dialog()
    {
        QFETCH(bool, choose);
        QFETCH(QByteArray, others);
        QFETCH(bool, meanwhile);
        QFETCH(bool, system_wide);
#ifndef _WIN32
        if (!others.isEmpty()) {
            QFile conf(QDir(_home).filePath("QtProject.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly) && conf.write(others) == others.size());
        }
        if (system_wide) {
            // Every key the dialog writes, as an administrator's defaults would hold them.
            const QByteArray defaults = "[FileDialog]\nhistory=@Invalid()\nlastVisited=file:///srv/shared\n"
                                        "qtVersion=6.4.2\nshortcuts=@Invalid()\nsidebarWidth=90\n"
                                        "treeViewHeader=@ByteArray()\nviewMode=Detail\n";
            QFile conf(QDir(_system).filePath("QtProject.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly) && conf.write(defaults) == defaults.size());
        }
#else
        if (system_wide)
            QSKIP("HKEY_LOCAL_MACHINE is not the tests' to write");
#endif
        QStringList expected = stored_state();
        const QString package = write_good_package(_files.path());
        QVERIFY(!package.isEmpty());
        answer_next<QFileDialog>([&, written = false](QFileDialog* dialog) mutable {
            if (meanwhile && !std::exchange(written, true)) {
                // What another program's file dialog leaves as it closes, and a key of its own.
                QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
                settings.setValue(QStringLiteral("FileDialog/history"), QStringList{"file:///srv/other"});
                settings.setValue(QStringLiteral("FileDialog/lastVisited"), QStringLiteral("file:///srv/other"));
                settings.setValue(QStringLiteral("Other/written"), 1);
                settings.sync();
                expected = stored_state();
            }
            if (!choose || !type_and_open(dialog, package))
                dialog->reject();
        });

        SystemDialogs dialogs;
        const QString chosen = dialogs.open_file(nullptr, "Choose", "ZIP (*.zip);;All (*.*)");
        QCOMPARE(QDir::fromNativeSeparators(chosen), choose ? package : QString());
        QCOMPARE(stored_state(), expected);
    }

    void boxes_are_plain_text_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("warning") << "warning";
        QTest::newRow("error") << "error";
        QTest::newRow("information") << "information";
    }

    void boxes_are_plain_text()
    {
        QFETCH(QString, kind);
        const QString text = MARKUP + ": CRC error\n<img src=\"/etc/hostname\"> &amp;";
        Box seen;
        read_and_close_next_box(seen);
        SystemDialogs dialogs;
        const auto show = kind == "warning" ? &SystemDialogs::warning
            : kind == "error"               ? &SystemDialogs::error
                                            : &SystemDialogs::information;
        (dialogs.*show)(nullptr, "Title", text);
        QCOMPARE(seen.kind, kind);
        QCOMPARE(seen.title, QString("Title"));
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, text);
    }

    void whole_run()
    {
        const QStringList before = stored_state();
        // The firmware member is stored, so one of its bytes can be changed behind its CRC.
        const QByteArray firmware = QByteArray("firmware image ").repeated(20);
        const QString package = QDir(_files.path()).filePath("markup.zip");
        QVERIFY(write_zip(package,
                          {{"a.ino.bootloader.bin", "bootloader"},
                           {"a.ino.partitions.bin", "partitions"},
                           {"boot_app0.bin", "boot_app0"},
                           {MARKUP.toUtf8(), firmware}}));
        QFile file(package);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf(firmware);
        QVERIFY(at > 0);
        bytes[at] = 'F';
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        file.close();

        const auto ports = std::make_shared<ListedPorts>();
        ports->set(QList<PortRecord>{port("COM5", "", 0x303A)});
        SystemDialogs dialogs;
        auto app = std::make_unique<ProgrammerApp>(ports, dialogs, FakeTool::path());
        ui(*app).rb_en->click();
        QVERIFY(settle(*app));
        answer_next<QFileDialog>([package](QFileDialog* dialog) {
            if (!type_and_open(dialog, package))
                dialog->reject();
        });
        ui(*app).btn_browse->click();
        QVERIFY(settle(*app));
        QCOMPARE(app->package(), QDir::toNativeSeparators(package));

        FakeTool tool;
        Box seen;
        read_and_close_next_box(seen);
        ui(*app).btn_flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(!seen.kind.isEmpty() && !app->is_running(), 10000);
        QCOMPARE(seen.kind, QString("error"));
        QCOMPARE(seen.title, text("en", "error_title"));
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, CONTENTS_CHANGED);

        QVERIFY(app->close());
        app.reset();
        QCOMPARE(stored_state(), before);
        QCOMPARE(job_leftovers(_temp.path()), QStringList{});
    }
};

int main(int argc, char* argv[])
{
    // Qt settles where user settings go at their first use, so the empty home must be in place before.
    QTemporaryDir home;
    if (!home.isValid())
        qFatal("no temporary home");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QTemporaryDir system;
    if (!system.isValid())
        qFatal("no temporary system folder");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system.path()));
#ifdef _WIN32
    // The native dialog has no widget to answer; Qt's own stores its state the same way.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
#endif
    QApplication app(argc, argv);
    TestSystemDialogs test(home.path(), system.path());
    return QTest::qExec(&test, argc, argv);
}

#include "test_system_dialogs.moc"
