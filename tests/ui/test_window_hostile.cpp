// SPDX-License-Identifier: MIT
// Broken and hostile packages through the window: the box when the package is chosen, and, for
// those that pass the choice, the box when it is flashed; never a success, nothing left behind.
//
// | case                  | what it guards                                                       |
// |-----------------------|----------------------------------------------------------------------|
// | choose_and_flash      | truncated, corrupt, encrypted, unsupported, duplicated, hostile names |
#include "core/flash_job.h"
#include "tests/reliability/raw_zip.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

namespace {

// Builds the four deflated members of a good package, each holding the good image for its name;
// every case copies this list and breaks one thing in it, so index 0 is the bootloader, 1 the
// partitions and 3 station.ino.bin.
QList<RawEntry> good_entries()
{
    QList<RawEntry> entries;
    for (const char* name :
         {"station.ino.bootloader.bin", "station.ino.partitions.bin", "boot_app0.bin", "station.ino.bin"})
        entries.append(deflated_entry(name, good_image_data(QLatin1String(name))));
    return entries;
}

}  // namespace

class TestWindowHostile : public QObject {
    Q_OBJECT

    QTemporaryDir _temp;
    // Holds the archives the rows write, kept apart from _temp so the leftover check looks only at
    // what the flash made.
    QTemporaryDir _files;

private slots:
    // Set before any window exists, so every job's temporary directories fall under _temp, where
    // job_leftovers looks for them.
    void initTestCase() { use_temp_root(_temp.path()); }

    void choose_and_flash_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("choice_box");  // empty: the package is accepted
        QTest::addColumn<QString>("flash_box");  // the box after the flash, when accepted

        // The start of the box for a package refused when chosen; each row appends its own text.
        const QString invalid = "error|" + text("en", "bad_zip_title") + "|";
        const QString failed = "error|" + text("en", "error_title") + "|";
        const QByteArray good = raw_zip(good_entries());
        // Half of a good archive cannot be read as a zip at all, so it is refused when chosen and
        // never flashed.
        QTest::newRow("truncated archive")
            << good.left(good.size() / 2)
            << invalid + fill(text("en", "invalid_zip"), "error", text("en", "zip_fault_not_zip")) << "";
        {
            QList<RawEntry> entries = good_entries();
            // Flipping the low bit leaves the archive readable, so it is chosen without a box and
            // fails only on flash, with CONTENTS_CHANGED.
            entries[3].crc ^= 1;
            QTest::newRow("CRC-corrupt member") << raw_zip(entries) << "" << failed + CONTENTS_CHANGED;
        }
        {
            QList<RawEntry> entries = good_entries();
            // Bit 0 of the ZIP general-purpose flags marks a member as encrypted.
            entries[1].flags |= 1;
            QTest::newRow("encrypted member") << raw_zip(entries) << "" << failed + CONTENTS_CHANGED;
        }
        {
            QList<RawEntry> entries = good_entries();
            entries[0].method = 97;
            QTest::newRow("unsupported compression") << raw_zip(entries) << "" << failed + CONTENTS_CHANGED;
        }
        {
            QList<RawEntry> entries = good_entries();
            // A copy of station.ino.bin gives two members of one name, refused at choice with both
            // listed.
            entries.append(entries[3]);
            QTest::newRow("one name twice")
                << raw_zip(entries)
                << invalid + fill(text("en", "duplicate_zip"), "items", "firmware: station.ino.bin, station.ino.bin")
                << "";
        }
        {
            QList<RawEntry> entries = good_entries();
            // These names, one climbing out of its directory and one with a drive and a reserved
            // name, still flash to success; the check at the end shows nothing landed outside.
            entries[0].name = "../../../etc/x.ino.bootloader.bin";
            entries[3].name = "C:\\Windows\\CON.ino.bin";
            QTest::newRow("escaping and reserved names")
                << raw_zip(entries) << ""
                << "information|" + text("en", "success_title") + "|" + text("en", "success_msg");
        }
    }

    void choose_and_flash()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, choice_box);
        QFETCH(QString, flash_box);
        WindowFixture window({port("COM5", "", 0x303A)}, FakeTool::path());
        ProgrammerApp& app = *window.app;
        // English, so the boxes match the "en" texts the rows were built from.
        ui(app).rb_en->click();
        const QString path = QDir(_files.path()).filePath(QString(QTest::currentDataTag()) + ".zip");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(archive);
        file.close();

        window.dialogs.files_to_choose = {path};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));
        // A refused package ends the row here: exactly its one box, and no package kept.
        if (!choice_box.isEmpty()) {
            QCOMPARE(window.dialogs.boxes(), QStringList{choice_box});
            QCOMPARE(app.package(), QString());
            return;
        }
        QCOMPARE(window.dialogs.boxes(), QStringList{});
        QCOMPARE(app.package(), QDir::toNativeSeparators(path));

        FakeTool tool;
        ui(app).btn_flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(!app.is_running(), 10000);
        COMPARE_BOXES(window, QStringList{flash_box});
        const bool success = flash_box.startsWith("information");
        // A success runs the tool twice, a failed flash only once.
        QCOMPARE(tool.runs().size(), success ? 2 : 1);
        // Waited for, so the job's cleanup is over before its temporary directories are counted.
        app.wait_for_job();
        QCOMPARE(job_leftovers(_temp.path()), QStringList{});
        QVERIFY(!QFile::exists(QDir(_files.path()).filePath("../../../etc/x.ino.bootloader.bin")));
    }
};

QTEST_MAIN(TestWindowHostile)
#include "test_window_hostile.moc"
