// SPDX-License-Identifier: MIT
// Qt's own texts in the window's language: the boxes' button and the context menus of the log and
// the package entry, switched by the language buttons, gone with the window; Qt's translation file
// where it is found, the program's own Russian where it is not (the Windows package has none).
//
// | case               | what it guards                                                        |
// |--------------------|-----------------------------------------------------------------------|
// | follows_language   | Russian at start, English and back with the buttons, none after close |
// | windows_apart      | one window closing leaves another's translation in place              |
// | own_texts          | no file: every text the window shows of Qt's is Russian all the same  |
// | file_first         | a file found: its texts above the program's own                       |
// | folder_order       | the folder beside the program first, then Qt's own                   |
#include "tests/ui/window_fixture.h"
#include "ui/qt_translations.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

namespace {

// Qt's Russian texts where the window finds them (Debian: qt6-translations-l10n); empty where there
// are none, as in the Windows build's Qt.
QString system_file()
{
    for (const QString& folder : QtTranslations::default_folders()) {
        const QString file = QDir(folder).filePath("qtbase_ru.qm");
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

QStringList menu_texts(QMenu* made)
{
    std::unique_ptr<QMenu> menu(made);
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text());
    return texts;
}

// The texts a user sees from Qt itself: a box's OK button and the context menus of a read-only log
// and entry, as the window's.
QStringList qt_texts(QPlainTextEdit& log, QLineEdit& entry)
{
    QDialogButtonBox buttons(QDialogButtonBox::Ok);
    QStringList texts{buttons.button(QDialogButtonBox::Ok)->text()};
    texts += menu_texts(log.createStandardContextMenu());
    texts += menu_texts(entry.createStandardContextMenu());
    return texts;
}

QStringList qt_texts()
{
    QPlainTextEdit log;
    log.setReadOnly(true);  // as the window's log, whose menu has only Copy and Select All
    QLineEdit entry(QStringLiteral("firmware.zip"));
    entry.setReadOnly(true);
    return qt_texts(log, entry);
}

QStringList qt_texts(ProgrammerApp& app) { return qt_texts(*ui(app).details_text, *ui(app).ent_zip); }

}  // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

    QStringList _english;
    QStringList _own;  // the program's own Russian alone
    QStringList _file;  // Qt's file above it, where there is one
    QStringList _russian;  // what the window shows in Russian on this machine

private slots:
    void initTestCase()
    {
        _english = qt_texts();
        QCOMPARE(_english.size(), 5);  // OK; Copy and Select All twice
        ToolkitTexts own;
        QCoreApplication::installTranslator(&own);
        _own = qt_texts();
        if (!system_file().isEmpty()) {
            QTranslator reference;
            QVERIFY(reference.load(system_file()));
            QCoreApplication::installTranslator(&reference);
            _file = qt_texts();
            QCoreApplication::removeTranslator(&reference);
        }
        QCoreApplication::removeTranslator(&own);
        _russian = _file.isEmpty() ? _own : _file;
        QCOMPARE(qt_texts(), _english);
    }

    void follows_language()
    {
        auto fixture = std::make_unique<WindowFixture>();
        ProgrammerApp& app = *fixture->app;
        QCOMPARE(qt_texts(app), _russian);
        ui(app).rb_en->click();
        QCOMPARE(qt_texts(app), _english);
        ui(app).rb_ru->click();
        QCOMPARE(qt_texts(app), _russian);
        fixture.reset();
        QCOMPARE(qt_texts(), _english);
    }

    void windows_apart()
    {
        auto first = std::make_unique<WindowFixture>();
        WindowFixture second;
        first.reset();
        QCOMPARE(qt_texts(*second.app), _russian);
        ui(*second.app).rb_en->click();
        QCOMPARE(qt_texts(*second.app), _english);
    }

    void own_texts()
    {
        QTemporaryDir empty;
        {
            QtTranslations translations({empty.path()});
            QCOMPARE(translations.use("ru"), QString());
            const QStringList russian = qt_texts();
            QCOMPARE(russian, _own);
            QCOMPARE(russian.first(), QString::fromUtf8("ОК"));
            for (int i = 0; i < russian.size(); ++i) {
                // A menu entry keeps its shortcut after the tab; the words before it are Russian.
                const QString words = russian[i].section('\t', 0, 0);
                QVERIFY2(words != _english[i].section('\t', 0, 0), qPrintable(russian[i]));
                QVERIFY2(words.contains(QRegularExpression(QString::fromUtf8("^[&А-Яа-яЁё ]+$"))),
                         qPrintable(russian[i]));
                QCOMPARE(russian[i].section('\t', 1), _english[i].section('\t', 1));
            }
            QCOMPARE(translations.use("en"), QString());
            QCOMPARE(qt_texts(), _english);
            translations.use("ru");
        }
        QCOMPARE(qt_texts(), _english);
    }

    void file_first()
    {
        if (system_file().isEmpty())
            QSKIP("qtbase_ru.qm is not installed (Debian: qt6-translations-l10n)");
        QtTranslations translations({QFileInfo(system_file()).path()});
        QCOMPARE(translations.use("ru"), system_file());
        QCOMPARE(qt_texts(), _file);
        QDialogButtonBox yes(QDialogButtonBox::Yes);  // a text only the file has
        QVERIFY(yes.button(QDialogButtonBox::Yes)->text() != QStringLiteral("&Yes"));
    }

    void folder_order()
    {
        if (system_file().isEmpty())
            QSKIP("qtbase_ru.qm is not installed (Debian: qt6-translations-l10n)");
        QTemporaryDir beside;
        QVERIFY(QFile::copy(system_file(), beside.filePath("qtbase_ru.qm")));
        QtTranslations translations({beside.path(), QFileInfo(system_file()).path()});
        QCOMPARE(translations.use("ru"), beside.filePath("qtbase_ru.qm"));
        QCOMPARE(QtTranslations().use("ru"), system_file());
        QCOMPARE(QtTranslations::default_folders(),
                 QStringList({QDir(QCoreApplication::applicationDirPath()).filePath("translations"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)}));
        QCOMPARE(translations.use("en"), QString());
    }
};

QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
