// SPDX-License-Identifier: MIT
// The text catalogue: both languages complete, exact texts where the characters are easy to get
// wrong, and placeholder filling.
//
// | case                         | what it guards                                      |
// |------------------------------|-----------------------------------------------------|
// | same_keys_in_both_languages  | no key missing from one language, none empty        |
// | exact_texts                  | guillemets, curly quotes, em dash, ё, line breaks;  |
// |                              | the port lister warning names no file or package    |
// | fill                         | {port} and {missing} substituted as plain text      |
// | missing_key_stops_the_build  | asking for a key the catalogue lacks ends a test run |
// | cause_texts_in_russian       | esptool's failures told in Russian, not in its English |
#include "texts/catalogue.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>

using namespace halvorn;

// Each private slot is one test case, and each _data slot feeds the slot of the same name row by
// row.
class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    void same_keys_in_both_languages()
    {
        // Exactly two languages, ru and en.
        QCOMPARE(TEXTS.keys().size(), 2);
        QStringList ru = TEXTS.value(QStringLiteral("ru")).keys();
        QStringList en = TEXTS.value(QStringLiteral("en")).keys();
        ru.sort();
        en.sort();
        QCOMPARE(ru, en);
        // The key count is pinned, so any key added or removed fails here until the count is
        // updated.
        QCOMPARE(ru.size(), 116);
        // Trimming makes a text of only whitespace count as empty. The failure message names the
        // language and the key.
        for (const QString& lang : {QStringLiteral("ru"), QStringLiteral("en")})
            for (const QString& key : ru)
                QVERIFY2(!text(lang, key).trimmed().isEmpty(), qPrintable(lang + QLatin1Char('/') + key));
    }

    void exact_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // fromUtf8 keeps the exact characters being checked, such as the guillemets here.
        QTest::newRow("ru status_ready guillemets")
            << "ru"
            << "status_ready" << QString::fromUtf8("Выберите ZIP-файл и COM-порт, затем нажмите «ПРОШИТЬ УСТРОЙСТВО».");
        QTest::newRow("en status_ready curly quotes")
            << "en"
            << "status_ready" << QString::fromUtf8("Select a ZIP file and COM port, then click “FLASH DEVICE”.");
        QTest::newRow("ru close_running_title diaeresis")
            << "ru"
            << "close_running_title" << QString::fromUtf8("Идёт прошивка");
        QTest::newRow("en status_checking three dots") << "en"
                                                       << "status_checking"
                                                       << "Connecting to ESP32-S3...";
        // text() returns the raw template, so {items} stays unfilled; the \n\n is the paragraph
        // break.
        QTest::newRow("en duplicate_zip paragraphs")
            << "en"
            << "duplicate_zip"
            << "The ZIP contains multiple matching files:\n{items}\n\nKeep only one file of each type.";
        QTest::newRow("ru esptool_missing")
            << "ru"
            << "esptool_missing"
            << QString::fromUtf8("Положите esptool.exe в ту же папку, где находится Halvorn-Programmer.exe.\n\n"
                                 "Ожидаемый путь:\n{path}");
        QTest::newRow("ru port_lister_missing")
            << "ru"
            << "port_lister_missing"
            << QString::fromUtf8(
                   "Не удаётся получить список COM-портов: эта сборка программы сделана без модуля Qt Serial Port.\n\n"
                   "Используйте сборку программы, в которую входит Qt Serial Port.");
        QTest::newRow("en port_lister_missing")
            << "en"
            << "port_lister_missing"
            << "Serial (COM) ports can't be listed: this build of the program was made without Qt Serial Port.\n\n"
               "Use a build of the program that includes Qt Serial Port.";
        QTest::newRow("en success_msg")
            << "en"
            << "success_msg"
            << "Firmware was written successfully.\n\nThe device has restarted and is ready to use.";
    }

    void exact_texts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // Compares the text as the catalogue holds it, with placeholders not filled.
        QCOMPARE(text(lang, key), expected);
    }

    void fill_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("detected en") << "en"
                                     << "detected"
                                     << "port"
                                     << "COM5"
                                     << "ESP32-S3 detected on COM5";
        QTest::newRow("detected ru") << "ru"
                                     << "detected"
                                     << "port"
                                     << "COM5" << QString::fromUtf8("ESP32-S3 обнаружен на COM5");
        QTest::newRow("missing, two lines")
            << "en"
            << "bad_zip"
            << "missing"
            << "*.ino.bin\nboot_app0.bin"
            << "The ZIP file does not contain all required firmware files:\n*.ino.bin\nboot_app0.bin";
        // The value's own {path} and {error} come through unchanged: fill substitutes once and
        // does not expand placeholders inside the value it inserts.
        QTest::newRow("value holding braces stays as it is") << "en"
                                                             << "invalid_zip"
                                                             << "error"
                                                             << "{path} not {error}"
                                                             << "Could not open ZIP file:\n{path} not {error}";
    }

    void fill()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Qualified, because inside the class the unqualified name would find the slot fill
        // instead of the free function.
        QCOMPARE(halvorn::fill(text(lang, key), name, value), expected);
    }

    // What esptool said went wrong is retold in the program's own Russian; only names stay Latin.
    void cause_texts_in_russian()
    {
        // Strips the Latin that may stay: links, placeholders, program and platform names, a udev
        // rules path and the usermod command. halvorn-flash is listed before halvorn so the longer
        // name is removed whole.
        static const QRegularExpression names(
            QStringLiteral(R"(https://\S+|\{\w+\}|esptool(?:\.exe)?|ESP32-S3|Espressif|Linux|dialout|uucp|BOOT|RESET|)"
                           R"(/lib/udev/rules\.d/\S+\.rules|halvorn-flash|halvorn|udev|)"
                           R"(sudo usermod -aG dialout \$USER)"));
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
        int causes = 0;
        for (const QString& key : TEXTS.value(QStringLiteral("ru")).keys()) {
            if (!key.startsWith(QStringLiteral("cause_")))
                continue;
            ++causes;
            const QString russian = text(QStringLiteral("ru"), key);
            // Copied first, because remove changes the string in place.
            const QString rest = QString(russian).remove(names);
            // Any run of Latin letters left after the names are removed fails, with the leftover
            // text shown.
            QVERIFY2(!latin.match(rest).hasMatch(), qPrintable(key + QStringLiteral(": ") + rest));
            // Also rejects a Russian text that is simply the English one.
            QVERIFY2(russian != text(QStringLiteral("en"), key), qPrintable(key));
        }
        // Exactly eight cause_ keys; adding one means updating this count.
        QCOMPARE(causes, 8);
    }

    // The guard is a Q_ASSERT, which optimised builds drop unless the test build keeps it.
    void missing_key_stops_the_build()
    {
#if defined(QT_NO_DEBUG) && !defined(QT_FORCE_ASSERTS)
        // Skips when the build has compiled Q_ASSERT out, since no child run could then end in a
        // failed assert.
        QSKIP("this build compiles Qt's asserts out (HALVORN_FORCE_ASSERTS=OFF, as the Windows package is made)");
#endif
        // The branch taken only in the child started below: text() should fail its assert here.
        // std::exit(0) is reached only when it does not, and the parent then sees a normal exit
        // and fails.
        if (qEnvironmentVariableIsSet("HALVORN_ASK_MISSING_KEY")) {  // the child run below
            text("en", "no_such_key");
            std::exit(0);
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HALVORN_ASK_MISSING_KEY", "1");
        child.setProcessEnvironment(environment);
        // Runs this same executable with only this slot's name, so the child runs just this one
        // case.
        child.start(QCoreApplication::applicationFilePath(), {"missing_key_stops_the_build"});
        QVERIFY(child.waitForFinished(30000));
        // Both channels are read, so the check finds the assert's message whichever channel
        // carries it.
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
#ifdef _WIN32
        // A failed assert ends in abort(), which Windows reports as a plain exit with code 3.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() == 3, output.constData());
#else
        // On Unix the abort from a failed assert shows as CrashExit.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit, output.constData());
#endif
        // The failure output must name the missing key.
        QVERIFY2(output.contains("no_such_key"), output.constData());
    }
};

// A QCoreApplication without a GUI is enough here, and it supplies applicationFilePath for the
// child run.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
