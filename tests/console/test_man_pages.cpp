// SPDX-License-Identifier: MIT
// The manual pages, kept as roff in docs/man/, against the programs they describe, so that neither
// drifts from the other: a failure names the page, the section and what is missing there.
//
// | case          | what it guards                                                            |
// |---------------|---------------------------------------------------------------------------|
// | options       | every option `halvorn-flash --help` lists has its .TP tag under OPTIONS   |
// |               | of halvorn-flash(1), and every option tagged there is one --help lists     |
// | exit_codes    | the codes under --help's "Exit codes:" are the .TP tags under EXIT STATUS |
// | report_header | the report's header, as the program writes it, stands under REPORT        |
// | versions      | both pages' .TH name the version --version prints                         |
#include "console/board_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

QString console_output(const QStringList& arguments)
{
    QProcess process;
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("halvorn-flash-listed")),
                  arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A page's source, one line an entry.
QStringList page(const QString& name)
{
    QFile file(QStringLiteral(HALVORN_MAN_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// A roff line as it reads: no font changes, macros or escapes left.
QString plain(QString line)
{
    line.remove(QRegularExpression(QStringLiteral(R"(^\.[A-Z]+\s*)")));
    line.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
    line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    line.remove(QStringLiteral("\\&"));
    line.remove(QLatin1Char('"'));
    return line;
}

// The lines of a page's section (.SH NAME up to the next .SH), as they read.
QStringList section(const QStringList& lines, const QString& name)
{
    QStringList found;
    bool inside = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String(".SH "))) {
            inside = plain(line) == name;
            continue;
        }
        if (inside)
            found.append(line);
    }
    return found;
}

// The tags of a section: the line after each .TP, as it reads.
QStringList tags(const QStringList& lines)
{
    QStringList found;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == QLatin1String(".TP"))
            found.append(plain(lines[i + 1]));
    }
    return found;
}

QSet<QString> options_in(const QString& text)
{
    QSet<QString> found;
    static const QRegularExpression option(QStringLiteral(R"((?<![\w-])--?[a-z][a-z-]*)"));
    for (const QRegularExpressionMatch& match : option.globalMatch(text))
        found.insert(match.captured());
    return found;
}

// What --help lists and the page's section does not tag, and the other way round; empty when both agree.
QString disagreement(const QSet<QString>& in_help, const QSet<QString>& in_page, const QString& section)
{
    QStringList found;
    for (const QString& missing : in_help - in_page)
        found.append(QStringLiteral("docs/man/halvorn-flash.1 has no .TP tag for %1 under %2 (--help lists it)")
                         .arg(missing, section));
    for (const QString& extra : in_page - in_help)
        found.append(
            QStringLiteral("docs/man/halvorn-flash.1 has %1 under %2, which --help does not list").arg(extra, section));
    return found.join(QLatin1String("; "));
}

}  // namespace

class TestManPages : public QObject {
    Q_OBJECT

private slots:
    void options()
    {
        const QString help = console_output({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--help")});
        QVERIFY(!help.isEmpty());
        // An option's line in --help: two blanks, then the option (and its short form first).
        static const QRegularExpression option_line(QStringLiteral(R"(^  ((-[a-z], )?--[a-z][a-z-]*))"),
                                                    QRegularExpression::MultilineOption);
        QSet<QString> in_help;
        for (const QRegularExpressionMatch& match : option_line.globalMatch(help))
            in_help.unite(options_in(match.captured(1)));
        QVERIFY(in_help.contains(QStringLiteral("--port")));

        QSet<QString> in_page;
        for (const QString& tag : tags(section(page(QStringLiteral("halvorn-flash.1")), QStringLiteral("OPTIONS"))))
            in_page.unite(options_in(tag));
        const QString found = disagreement(in_help, in_page, QStringLiteral("OPTIONS"));
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    void exit_codes()
    {
        const QString help = console_output({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--help")});
        const qsizetype start = help.indexOf(QLatin1String("\nExit codes:\n"));
        QVERIFY(start >= 0);
        static const QRegularExpression code_line(QStringLiteral(R"(^  (\d+)  )"), QRegularExpression::MultilineOption);
        QSet<QString> in_help;
        for (const QRegularExpressionMatch& match : code_line.globalMatch(help.mid(start)))
            in_help.insert(match.captured(1));
        QVERIFY(in_help.contains(QStringLiteral("0")));

        QSet<QString> in_page;
        for (const QString& tag : tags(section(page(QStringLiteral("halvorn-flash.1")), QStringLiteral("EXIT STATUS"))))
            in_page.insert(tag.trimmed());
        const QString found = disagreement(in_help, in_page, QStringLiteral("EXIT STATUS"));
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    void report_header()
    {
        const QString header = halvorn::record_fields().join(QLatin1Char(','));
        QVERIFY2(
            section(page(QStringLiteral("halvorn-flash.1")), QStringLiteral("REPORT")).contains(header),
            qPrintable(QStringLiteral("docs/man/halvorn-flash.1 does not show the report's header under REPORT: ") +
                       header));
    }

    void versions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("halvorn-flash") << "halvorn-flash";
        QTest::newRow("halvorn-programmer") << "halvorn-programmer";
    }

    void versions()
    {
        QFETCH(QString, name);
        static const QRegularExpression number(QStringLiteral(R"(\d+(\.\d+)+)"));
        const QString version = number.match(console_output({QStringLiteral("--version")})).captured();
        QVERIFY(!version.isEmpty());
        const QStringList lines = page(name + QStringLiteral(".1"));
        QVERIFY2(!lines.isEmpty(), qPrintable(name));
        const QString title = lines.filter(QRegularExpression(QStringLiteral(R"(^\.TH )"))).value(0);
        QVERIFY2(
            title.contains(QStringLiteral("\"%1 %2\"").arg(name, version)),
            qPrintable(
                QStringLiteral("docs/man/%1.1's .TH names another version than %2: %3").arg(name, version, title)));
    }
};

QTEST_GUILESS_MAIN(TestManPages)
#include "test_man_pages.moc"
