// SPDX-License-Identifier: MIT
// The texts only assistive technology reads: both languages complete, placeholders kept, and the
// catalogue's texts left alone.
//
// | case                        | what it guards                                           |
// |-----------------------------|----------------------------------------------------------|
// | same_keys_in_both_languages | no key missing from one language, none empty             |
// | placeholders                | each {name} of a text is in both languages               |
// | apart_from_the_catalogue    | no key shared with the catalogue, which keeps its 44     |
#include "texts/accessible_texts.h"

#include <QRegularExpression>
#include <QTest>

using namespace halvorn;

class TestAccessibleTexts : public QObject {
    Q_OBJECT

private slots:
    void same_keys_in_both_languages()
    {
        QCOMPARE(ACCESSIBLE_TEXTS.keys().size(), 2);
        QStringList ru = ACCESSIBLE_TEXTS.value("ru").keys();
        QStringList en = ACCESSIBLE_TEXTS.value("en").keys();
        ru.sort();
        en.sort();
        QCOMPARE(ru, en);
        for (const QString& key : ru) {
            QVERIFY2(!accessible_text("ru", key).trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(!accessible_text("en", key).trimmed().isEmpty(), qPrintable(key));
        }
    }

    void placeholders()
    {
        const QRegularExpression placeholder("\\{[a-z_]+\\}");
        for (const QString& key : ACCESSIBLE_TEXTS.value("ru").keys()) {
            QStringList ru;
            QStringList en;
            for (const auto& match : placeholder.globalMatch(accessible_text("ru", key)))
                ru.append(match.captured());
            for (const auto& match : placeholder.globalMatch(accessible_text("en", key)))
                en.append(match.captured());
            QCOMPARE(ru, en);
        }
        QCOMPARE(fill(accessible_text("ru", "progress_value"), "percent", "45"), QString::fromUtf8("Выполнено 45 %"));
        QCOMPARE(fill(accessible_text("en", "device_dot"), "state", accessible_text("en", "dot_detected")),
                 QString("Device indicator: detected"));
    }

    void apart_from_the_catalogue()
    {
        QCOMPARE(TEXTS.value("ru").size(), 116);
        for (const QString& key : ACCESSIBLE_TEXTS.value("ru").keys())
            QVERIFY2(!TEXTS.value("ru").contains(key), qPrintable(key));
    }
};

QTEST_MAIN(TestAccessibleTexts)
#include "test_accessible_texts.moc"
