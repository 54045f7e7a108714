// Qt's own texts in the window's language: the boxes' buttons and the log's context menu, switched
// by the language buttons, gone with the window, and the program unchanged without the file.
//
// | case               | what it guards                                                        |
// |--------------------|-----------------------------------------------------------------------|
// | follows_language   | Russian at start, English and back with the buttons, none after close |
// | windows_apart      | one window closing leaves another's translation in place              |
// | folder_order       | the folder beside the program first, then Qt's own                   |
// | missing_file       | no file: Qt's texts stay English, nothing installed                   |
#include "tests/ui/window_fixture.h"
#include "ui/qt_translations.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLibraryInfo>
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

// Qt's Russian texts: in Qt's translations folder, or, where that has none (the Windows build's Qt),
// in translations/ beside the tests, where the build copies them as the package has them.
QString system_file()
{
    const QString qt = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath("qtbase_ru.qm");
    if (QFileInfo(qt).isFile())
        return qt;
    return QDir(QCoreApplication::applicationDirPath()).filePath("translations/qtbase_ru.qm");
}

// The texts a user sees from Qt itself: a box's Yes and Cancel buttons and the log's context menu.
QStringList qt_texts(QPlainTextEdit& log)
{
    QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
    QStringList texts{buttons.button(QDialogButtonBox::Yes)->text(), buttons.button(QDialogButtonBox::Cancel)->text()};
    std::unique_ptr<QMenu> menu(log.createStandardContextMenu());
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text());
    return texts;
}

}  // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

    QStringList _english;
    QStringList _russian;

private slots:
    void initTestCase()
    {
        if (!QFileInfo(system_file()).isFile())
            QSKIP("qtbase_ru.qm is not installed (Debian: qt6-translations-l10n)");
        QPlainTextEdit log;
        log.setReadOnly(true);  // as the window's log, whose menu has only Copy and Select All
        _english = qt_texts(log);
        QTranslator reference;
        QVERIFY(reference.load(system_file()));
        QCoreApplication::installTranslator(&reference);
        _russian = qt_texts(log);
        QCoreApplication::removeTranslator(&reference);
        QVERIFY2(_russian.filter(QRegularExpression(QString::fromUtf8("^Выделить всё"))).size() == 1,
                 qPrintable(_russian.join('|')));
        QVERIFY(!_russian.contains(_english.first()));
        QCOMPARE(_russian.size(), _english.size());
        QCOMPARE(qt_texts(log), _english);
    }

    void follows_language()
    {
        auto fixture = std::make_unique<WindowFixture>();
        ProgrammerApp& app = *fixture->app;
        QCOMPARE(qt_texts(*ui(app).details_text), _russian);
        ui(app).rb_en->click();
        QCOMPARE(qt_texts(*ui(app).details_text), _english);
        ui(app).rb_ru->click();
        QCOMPARE(qt_texts(*ui(app).details_text), _russian);
        fixture.reset();
        QPlainTextEdit log;
        log.setReadOnly(true);
        QCOMPARE(qt_texts(log), _english);
    }

    void windows_apart()
    {
        auto first = std::make_unique<WindowFixture>();
        WindowFixture second;
        first.reset();
        QCOMPARE(qt_texts(*ui(*second.app).details_text), _russian);
        ui(*second.app).rb_en->click();
        QCOMPARE(qt_texts(*ui(*second.app).details_text), _english);
    }

    void folder_order()
    {
        QTemporaryDir beside;
        QVERIFY(QFile::copy(system_file(), beside.filePath("qtbase_ru.qm")));
        QtTranslations translations({beside.path(), QFileInfo(system_file()).path()});
        QCOMPARE(translations.use("ru"), beside.filePath("qtbase_ru.qm"));
        QCOMPARE(QtTranslations().use("ru"), system_file());
        QCOMPARE(QtTranslations::default_folders().first(),
                 QDir(QCoreApplication::applicationDirPath()).filePath("translations"));
        QCOMPARE(translations.use("en"), QString());
    }

    void missing_file()
    {
        QTemporaryDir empty;
        QPlainTextEdit log;
        log.setReadOnly(true);
        {
            QtTranslations translations({empty.path()});
            QCOMPARE(translations.use("ru"), QString());
            QCOMPARE(qt_texts(log), _english);
        }
        QCOMPARE(qt_texts(log), _english);
    }
};

QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
