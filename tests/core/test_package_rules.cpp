// SPDX-License-Identifier: MIT
// Package classification, version labels and safe image file names.
//
// | case            | what it guards                                                         |
// |-----------------|------------------------------------------------------------------------|
// | classify        | roles by base name, role order, folders kept, case, directory entries, |
// |                 | duplicates in archive order, missing in role order                     |
// | version         | anchored token, giving back groups, fallback search, no version        |
// | safe_name       | safe names kept to the letter; unsafe ones made safe for Windows       |
#include "core/constants.h"
#include "core/package_rules.h"
#include "core/safe_file_name.h"

#include <QTest>

using namespace halvorn;

namespace {

// Builds the comma-joined role keys in the order the check lists them as missing, so an empty
// result means no role is missing; missing bootloader and partitions gives
// "bootloader,partitions".
QString joined_missing(const PackageCheck& check)
{
    QStringList keys;
    for (const ImageRole role : check.missing)
        keys.append(QLatin1String(role_info(role).key));
    return keys.join(QLatin1Char(','));
}

// Joins one slot per selected entry with '|', showing an empty slot as "-". So a check that found
// only the firmware image reads "-|-|-|a.ino.bin".
QString joined_selected(const PackageCheck& check)
{
    QStringList names;
    for (const auto& name : check.selected)
        names.append(name.value_or(QStringLiteral("-")));
    return names.join(QLatin1Char('|'));
}

}  // namespace

// Each test slot has a matching _data slot that builds its rows, and QFETCH reads the columns by
// name and type, so both must agree with the addColumn calls.
class TestPackageRules : public QObject {
    Q_OBJECT

private slots:
    void classify_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("selected");  // bootloader|partitions|boot_app0|firmware, "-" for none
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QStringList>("duplicates");

        QTest::newRow("complete, flat") << QStringList{"a.ino.bin", "a.ino.bootloader.bin", "boot_app0.bin",
                                                       "a.ino.partitions.bin"}
                                        << "a.ino.bootloader.bin|a.ino.partitions.bin|boot_app0.bin|a.ino.bin"
                                        << "" << QStringList{};
        QTest::newRow("complete in a folder, folder kept")
            << QStringList{"build/", "build/app.ino.bootloader.bin", "build/app.ino.partitions.bin",
                           "build/boot_app0.bin", "build/app.ino.bin"}
            << "build/app.ino.bootloader.bin|build/app.ino.partitions.bin|build/boot_app0.bin|build/app.ino.bin"
            << "" << QStringList{};
        QTest::newRow("backslash folders, mixed case")
            << QStringList{"out\\X.INO.BOOTLOADER.BIN", "out\\X.Ino.Partitions.bin", "deep/er\\Boot_App0.BIN",
                           "X.INO.BIN"}
            << "out\\X.INO.BOOTLOADER.BIN|out\\X.Ino.Partitions.bin|deep/er\\Boot_App0.BIN|X.INO.BIN"
            << "" << QStringList{};
        // With nothing in the archive, every role is missing, and the keys come out in role order.
        QTest::newRow("empty archive") << QStringList{} << "-|-|-|-"
                                       << "bootloader,partitions,boot_app0,firmware" << QStringList{};
        // A name needs a stem before ".ino.bin" and an exact suffix, so "ino.bin" and
        // "boot_app0.bin.bak" fit no role.
        QTest::newRow("names fitting no role are ignored")
            << QStringList{"readme.txt", "partitions.csv", "app.bin", "boot_app0.bin.bak", "ino.bin", "a.ino.bin"}
            << "-|-|-|a.ino.bin"
            << "bootloader,partitions,boot_app0" << QStringList{};
        // Names that differ only in case count as one role twice. The duplicated role gets no
        // selected name and is not listed as missing, while its line keeps the names in archive
        // order.
        QTest::newRow("names differing only in case are duplicates, in archive order")
            << QStringList{"App.INO.BIN", "x.ino.bootloader.bin", "app.ino.bin", "old/app.ino.bin"}
            << "x.ino.bootloader.bin|-|-|-"
            << "partitions,boot_app0" << QStringList{"firmware: App.INO.BIN, app.ino.bin, old/app.ino.bin"};
        // The duplicate lines follow role order, so boot_app0 comes before firmware even though
        // the firmware names come first in the archive.
        QTest::newRow("duplicates in role order, both missing and duplicated")
            << QStringList{"b.ino.bin", "a.ino.bin", "z/boot_app0.bin", "boot_app0.bin"} << "-|-|-|-"
            << "bootloader,partitions"
            << QStringList{"boot_app0: z/boot_app0.bin, boot_app0.bin", "firmware: b.ino.bin, a.ino.bin"};
        // A trailing slash marks a directory entry, which never fills a role even when the rest of
        // the name fits.
        QTest::newRow("directory entries posing as images are dropped")
            << QStringList{"a.ino.bootloader.bin/", "a.ino.partitions.bin/", "boot_app0.bin/", "a.ino.bin/"}
            << "-|-|-|-"
            << "bootloader,partitions,boot_app0,firmware" << QStringList{};
    }

    // complete() is checked against both lists being empty, so a duplicated role alone makes the
    // package incomplete even with nothing missing.
    void classify()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, selected);
        QFETCH(QString, missing);
        QFETCH(QStringList, duplicates);
        const PackageCheck check = classify_zip(names);
        QCOMPARE(joined_selected(check), selected);
        QCOMPARE(joined_missing(check), missing);
        QCOMPARE(check.duplicates, duplicates);
        QCOMPARE(check.complete(), missing.isEmpty() && duplicates.isEmpty());
    }

    void version_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The no-version mark is stored as UTF-16, so it is built with fromUtf16 to compare equal
        // to what the function returns.
        const QString none = QString::fromUtf16(NO_VERSION);  // "—", exactly
        QTest::newRow("after underscore") << "fw_v1.4.2.ino.bin"
                                          << "V1.4.2";
        QTest::newRow("after hyphen") << "fw-v1.0.ino.bin"
                                      << "V1.0";
        QTest::newRow("after a blank") << "station v2.3 final.zip"
                                       << "V2.3";
        QTest::newRow("capital V, zip name") << "station_V3.10.7.zip"
                                             << "V3.10.7";
        QTest::newRow("the whole name") << "v2.0.1"
                                        << "V2.0.1";
        QTest::newRow("single number is no version") << "firmware_v2.ino.bin" << none;
        // The third group runs into a letter, so it is given back and only the two groups before
        // it are kept.
        QTest::newRow("gives back trailing groups") << "x_v1.2.3a"
                                                    << "V1.2";
        QTest::newRow("v after a digit, found anywhere") << "release2v1.5.bin"
                                                         << "V1.5";
        // A token at the start or after an underscore, hyphen or blank wins, even when a loose "v"
        // token appears earlier in the name.
        QTest::newRow("anchored wins over an earlier loose one") << "av9.9_v1.2.bin"
                                                                 << "V1.2";
        // When no token is anchored, the leftmost loose token is taken.
        QTest::newRow("loose token leftmost") << "xv1.2yv3.4"
                                              << "V1.2";
        QTest::newRow("no v at all") << "app.ino.bin" << none;
        QTest::newRow("empty") << "" << none;
        // The empty group between the two dots stops the match, and no shorter form is accepted.
        QTest::newRow("an empty group is no version") << "fw_v1..2.bin" << none;
        QTest::newRow("v not right before the digits") << "ver1.2.bin" << none;
        // Only ASCII digits count, so Arabic-Indic digits give the no-version mark.
        QTest::newRow("non-ASCII digits are no version") << QString::fromUtf8("fw_v١.٢.bin") << none;
    }

    // Both forms are checked: the label, and the optional value with the mark filled in where it
    // is empty.
    void version()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(version_from_name(name), expected);
        // The typed value inside says the same: nothing where the label is the mark.
        QCOMPARE(version_in(name).value_or(QString::fromUtf16(NO_VERSION)), expected);
    }

    void safe_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary") << "station.ino.bin"
                                  << "station.ino.bin";
        QTest::newRow("Cyrillic and case kept")
            << QString::fromUtf8("Прошивка.INO.bin") << QString::fromUtf8("Прошивка.INO.bin");
        QTest::newRow("blanks inside kept") << "my app.ino.bin"
                                            << "my app.ino.bin";
        // Each forbidden character is replaced one-for-one by an underscore, so the name keeps its
        // length.
        QTest::newRow("forbidden characters") << "a:b*c?d\"e<f>g|h.ino.bin"
                                              << "a_b_c_d_e_f_g_h.ino.bin";
        QTest::newRow("control characters") << QStringLiteral("a\tb\x01.ino.bin") << "a_b_.ino.bin";
        // A reserved stem is kept but gets a leading underscore, and the check ignores case.
        QTest::newRow("reserved stem") << "CON.ino.bin"
                                       << "_CON.ino.bin";
        QTest::newRow("reserved stem any case") << "nul.bin"
                                                << "_nul.bin";
        QTest::newRow("reserved COM port stem") << "com1.ino.bin"
                                                << "_com1.ino.bin";
        // Only the single-digit COM stems are reserved, so "COM10" is left alone.
        QTest::newRow("COM10 is not reserved") << "COM10.ino.bin"
                                               << "COM10.ino.bin";
        // Each trailing dot and blank becomes an underscore: the three characters ". ." turn into
        // "___".
        QTest::newRow("trailing dots and blanks") << "boot_app0.bin. ."
                                                  << "boot_app0.bin___";
        // A name made only of dots has each dot replaced, and the empty name becomes a single
        // underscore.
        QTest::newRow("dot") << "."
                             << "_";
        QTest::newRow("dot dot") << ".."
                                 << "__";
        QTest::newRow("empty") << ""
                               << "_";
    }

    void safe_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(safe_file_name(name), expected);
    }
};

// Runs all the slots without a GUI application. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPackageRules)
#include "test_package_rules.moc"
