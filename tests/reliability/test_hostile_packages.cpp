// SPDX-License-Identifier: MIT
// Hostile and broken packages, each checked three times: where the window classifies a chosen package
// (ZipArchive::member_names + classify_zip: a ZipError with a useful text, or the right
// classification) and where the job unpacks it (_flash_worker: one final message, the last; the
// temporary directory gone; nothing written anywhere else; nothing flashed that failed a check),
// the console's job, which records the hash of what it read, to the same verdict. A job that can't
// unpack its package, which passed the choice or changed since, says "contents changed" every time.
//
// | case                                   | choice                         | job                               |
// |----------------------------------------|--------------------------------|-----------------------------------|
// | not a ZIP / empty file                 | "Not a zip archive" / 4 missing| contents changed                  |
// | truncated archive / central directory  | ZipError                       | contents changed                  |
// | CRC-corrupt, encrypted, method 97      | complete                       | contents changed                  |
// | inflates beyond / short of its size    | complete                       | contents changed, never flashed   |
// | ZIP64 records, 100 000 members         | complete                       | success, images intact            |
// | ../, absolute, drive, colon, reserved, | complete                       | success, images inside the        |
// | control, non-UTF-8, Cyrillic, symlink  |                                | temporary directory, safe names   |
// | names differing only in case           | duplicated                     | contents changed                  |
// | bytes after the end record, SFX prefix | complete                       | success, images intact            |
// | one name twice                         | duplicated                     | contents changed                  |
// | bad UTF-8 under the UTF-8 flag         | ZipError from libzip           | contents changed                  |
// | directory entries posing as images     | missing / complete             | contents changed / success        |
#include "core/flash_job.h"
#include "core/package_rules.h"
#include "core/zip_archive.h"
#include "tests/reliability/job_harness.h"
#include "tests/reliability/raw_zip.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

namespace {

const QByteArray IMAGE_NAMES[4] = {"station.ino.bootloader.bin", "station.ino.partitions.bin", "boot_app0.bin",
                                   "station.ino.bin"};
const QStringList OFFSETS = {"0x0", "0x8000", "0xe000", "0x10000"};

QByteArray image(int role)
{
    return QByteArray("image of role ") + QByteArray::number(role) + QByteArray(" ").repeated(40 + role);
}

// The four images under `names`, in role order, deflated.
QList<RawEntry> package(const QByteArrayList& names, quint16 flags = 0)
{
    QList<RawEntry> entries;
    for (int role = 0; role < 4; ++role) {
        entries.append(deflated_entry(names[role], image(role)));
        entries.last().flags = flags;
    }
    return entries;
}

QByteArrayList good_names() { return {IMAGE_NAMES[0], IMAGE_NAMES[1], IMAGE_NAMES[2], IMAGE_NAMES[3]}; }

// "complete", or what is missing and what is duplicated.
QString summary(const PackageCheck& check)
{
    if (check.complete())
        return QStringLiteral("complete");
    QStringList missing;
    for (const ImageRole role : check.missing)
        missing.append(QLatin1String(role_info(role).key));
    return QStringLiteral("missing=%1 duplicates=%2").arg(missing.join(','), check.duplicates.join(';'));
}

const QString ALL_MISSING = QStringLiteral("missing=bootloader,partitions,boot_app0,firmware duplicates=");
const QString CHANGED = QStringLiteral("error:") + CONTENTS_CHANGED;

}  // namespace

class TestHostilePackages : public QObject {
    Q_OBJECT

    QTemporaryDir _root;  // everything the test may see written: temp location, packages, current dir
    QString _temp;
    QString _packages;

    QString write_package(const QByteArray& bytes)
    {
        const QString path =
            QDir(_packages).filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".zip");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("can't write %s", qPrintable(path));
        return path;
    }

    void cases()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("choice");  // summary(), or "ZipError:" and the text; "~" matches a part
        QTest::addColumn<QString>("job");  // the final message, as JobOutcome::verdict()
        QTest::addColumn<QStringList>("files");  // on success: the images' file names in role order

        const QStringList good_files{IMAGE_NAMES[0], IMAGE_NAMES[1], IMAGE_NAMES[2], IMAGE_NAMES[3]};
        const QByteArray good = raw_zip(package(good_names()));

        // Not an archive, or not a whole one.
        QTest::newRow("not a ZIP") << QByteArray("firmware, honest\n").repeated(200) << "ZipError:Not a zip archive"
                                   << CHANGED << QStringList{};
        QTest::newRow("empty file") << QByteArray() << "ZipError:Not a zip archive" << CHANGED << QStringList{};
        QTest::newRow("truncated archive")
            << good.left(good.size() / 2) << "ZipError:Not a zip archive" << CHANGED << QStringList{};
        {
            // The end record still claims the whole central directory, of which only a part is left.
            const qsizetype central = good.indexOf("PK\x01\x02");
            const qsizetype end = good.lastIndexOf("PK\x05\x06");
            const QByteArray cut = good.left(central + 30) + good.mid(end);
            QTest::newRow("truncated central directory")
                << cut << "ZipError:Zip archive inconsistent" << CHANGED << QStringList{};
        }

        // Whole archives whose data fails the reader's checks.
        {
            QList<RawEntry> entries = package(good_names());
            entries[3].crc ^= 0x00010000;
            QTest::newRow("CRC-corrupt member") << raw_zip(entries) << "complete" << CHANGED << QStringList{};
        }
        {
            QList<RawEntry> entries = package(good_names());
            entries[1] = stored_entry(IMAGE_NAMES[1], QByteArray(12, '\x5a') + image(1));
            entries[1].flags = 0x0001;
            QTest::newRow("encrypted member") << raw_zip(entries) << "complete" << CHANGED << QStringList{};
        }
        {
            QList<RawEntry> entries = package(good_names());
            entries[3].method = 97;
            QTest::newRow("unsupported compression method")
                << raw_zip(entries) << "complete" << CHANGED << QStringList{};
        }
        {
            static const QByteArray bomb = [] {
                QList<RawEntry> entries = package(good_names());
                entries[3] = deflated_entry(IMAGE_NAMES[3], QByteArray(64 << 20, '\0'));
                entries[3].size = 4096;
                entries[3].crc = crc32_of(QByteArray(4096, '\0'));
                return raw_zip(entries);
            }();
            QTest::newRow("inflates far beyond its declared size") << bomb << "complete" << CHANGED << QStringList{};
        }
        {
            QList<RawEntry> entries = package(good_names());
            entries[0].size += 1000;
            QTest::newRow("inflates short of its declared size")
                << raw_zip(entries) << "complete" << CHANGED << QStringList{};
        }
        {
            QList<RawEntry> entries = package(good_names());
            entries[2] = stored_entry(IMAGE_NAMES[2], image(2));
            entries[2].size = 10;
            QTest::newRow("stored member longer than declared")
                << raw_zip(entries) << "complete" << CHANGED << QStringList{};
        }

        // Unusual but sound archives.
        QTest::newRow("bytes after the end record")
            << good + QByteArray("signed by the build server\n").repeated(3) << "complete"
            << "success" << good_files;
        const QByteArray stub = QByteArray("MZ\x90\0 a self-extracting stub ").repeated(50);
        QTest::newRow("self-extractor's prefix, counted in the offsets")
            << raw_zip(package(good_names()), false, stub) << "complete"
            << "success" << good_files;
        QTest::newRow("self-extractor's prefix, joined to an archive") << stub + good << "complete"
                                                                       << "success" << good_files;
        {
            QList<RawEntry> entries = package(good_names());
            for (RawEntry& entry : entries)
                entry.zip64 = true;
            QTest::newRow("ZIP64 records") << raw_zip(entries, true) << "complete"
                                           << "success" << good_files;
        }
        {
            static const QByteArray many = [] {
                QList<RawEntry> entries;
                for (int i = 0; i < 100000; ++i)
                    entries.append(stored_entry("docs/" + QByteArray::number(i) + ".txt", QByteArray()));
                entries.append(package(good_names()));
                return raw_zip(entries, true);
            }();
            QTest::newRow("100 000 members") << many << "complete"
                                             << "success" << good_files;
        }

        // Names that try to leave the temporary directory or upset the file system.
        const QByteArray root = QFile::encodeName(_root.path());
        QTest::newRow("parent folders") << raw_zip(package({"../../escaped.ino.bootloader.bin",
                                                            "../x/../../p.ino.partitions.bin", "a/../../boot_app0.bin",
                                                            "..\\..\\..\\fw.ino.bin"}))
                                        << "complete"
                                        << "success"
                                        << QStringList{"escaped.ino.bootloader.bin", "p.ino.partitions.bin",
                                                       "boot_app0.bin", "fw.ino.bin"};
        QTest::newRow("absolute paths") << raw_zip(
                                               package({root + "/abs.ino.bootloader.bin", "/etc/p.ino.partitions.bin",
                                                        "//server/share/boot_app0.bin", root + "/tmp/fw.ino.bin"}))
                                        << "complete"
                                        << "success"
                                        << QStringList{"abs.ino.bootloader.bin", "p.ino.partitions.bin",
                                                       "boot_app0.bin", "fw.ino.bin"};
        QTest::newRow("backslashes, drive letters, colons")
            << raw_zip(package({"C:\\evil\\b.ino.bootloader.bin", "C:p.ino.partitions.bin", "\\\\?\\C:\\boot_app0.bin",
                                "D:fw:stream.ino.bin"}))
            << "complete"
            << "success"
            << QStringList{"b.ino.bootloader.bin", "C_p.ino.partitions.bin", "boot_app0.bin", "D_fw_stream.ino.bin"};
        QTest::newRow("reserved device stems")
            << raw_zip(
                   package({"CON.ino.bootloader.bin", "nul.ino.partitions.bin", "dev/boot_app0.bin", "COM1 .ino.bin"}))
            << "complete"
            << "success"
            << QStringList{"_CON.ino.bootloader.bin", "_nul.ino.partitions.bin", "boot_app0.bin", "_COM1 .ino.bin"};
        const QByteArrayList control{"\x01\x1b[31m.ino.bootloader.bin", "a\tb\r\n.ino.partitions.bin",
                                     "x\x7f/boot_app0.bin", "fw\x7f.ino.bin"};
        // Under the UTF-8 flag libzip refuses such names; without it, it reads a name holding bytes
        // below 0x20 other than tab, CR and LF as code page 437, where 0x01 is a smiley.
        QTest::newRow("control characters under the UTF-8 flag")
            << raw_zip(package(control, 0x0800)) << "ZipError:Zip archive inconsistent" << CHANGED << QStringList{};
        QTest::newRow("control characters, no UTF-8 flag")
            << raw_zip(package(control)) << "complete"
            << "success"
            << QStringList{"\u263A\u2190[31m.ino.bootloader.bin", "a_b__.ino.partitions.bin", "boot_app0.bin",
                           "fw_.ino.bin"};
        QTest::newRow("non-UTF-8 bytes, no UTF-8 flag")
            << raw_zip(package({"\xff\xfe.ino.bootloader.bin", "\x8f\xe0\xae\xe8\xa8\xa2\xaa\xa0.ino.partitions.bin",
                                "\x80/boot_app0.bin", "fw\xc3.ino.bin"}))
            << "complete"
            << "success"
            << QStringList{"\u00A0\u25A0.ino.bootloader.bin",
                           "\u00C5\u03B1\u00AB\u03A6\u00BF\u00F3\u00AC\u00E1.ino.partitions.bin", "boot_app0.bin",
                           "fw\u251C.ino.bin"};
        QTest::newRow("non-UTF-8 bytes under the UTF-8 flag")
            << raw_zip(package({"\xff\xfe.ino.bootloader.bin", "p\xc3.ino.partitions.bin", "\xed\xa0\x80/boot_app0.bin",
                                "fw\xc0\xaf.ino.bin"},
                               0x0800))
            << "ZipError:Zip archive inconsistent" << CHANGED << QStringList{};
        QTest::newRow("Cyrillic") << raw_zip(package({"прошивка/загрузчик.ino.bootloader.bin",
                                                      "прошивка/разделы.ino.partitions.bin", "прошивка/boot_app0.bin",
                                                      "прошивка/станция.ino.bin"},
                                                     0x0800))
                                  << "complete"
                                  << "success"
                                  << QStringList{"загрузчик.ino.bootloader.bin", "разделы.ino.partitions.bin",
                                                 "boot_app0.bin", "станция.ino.bin"};
        {
            QList<RawEntry> entries = package(good_names());
            // A Unix symlink member: its data is the link's target, and it must land as a plain file.
            entries[3] = stored_entry(IMAGE_NAMES[3], image(3));
            entries[3].made_by = 3 << 8;
            entries[3].external = (0120777u) << 16;
            QTest::newRow("symlink posing as an image") << raw_zip(entries) << "complete"
                                                        << "success" << good_files;
        }
        QTest::newRow("empty and dot names beside the images")
            << raw_zip(package(good_names()) +
                       QList<RawEntry>{stored_entry("", "x"), stored_entry("/", "x"), stored_entry("\\", "x"),
                                       stored_entry(".", "x"), stored_entry("..", "x"),
                                       stored_entry("boot_app0.bin.bak", "x")})
            << "complete"
            << "success" << good_files;

        // Names that make a role ambiguous or empty.
        {
            QList<RawEntry> entries = package(good_names());
            entries.append(stored_entry("STATION.INO.BIN", "other"));
            QTest::newRow("names differing only in case")
                << raw_zip(entries) << "missing= duplicates=firmware: station.ino.bin, STATION.INO.BIN" << CHANGED
                << QStringList{};
        }
        {
            QList<RawEntry> entries = package(good_names());
            entries.append(stored_entry("boot_app0.bin", "other"));
            QTest::newRow("one name twice")
                << raw_zip(entries) << "missing= duplicates=boot_app0: boot_app0.bin, boot_app0.bin" << CHANGED
                << QStringList{};
        }
        {
            QList<RawEntry> entries;
            for (const QByteArray& name : good_names()) {
                entries.append(stored_entry(name + '/', QByteArray()));
                entries.last().external = 0x10;  // MS-DOS directory attribute
            }
            QTest::newRow("only directory entries posing as images")
                << raw_zip(entries) << ALL_MISSING << CHANGED << QStringList{};
            QTest::newRow("directory entries beside the images")
                << raw_zip(entries + package(good_names())) << "complete"
                << "success" << good_files;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_root.isValid());
        const QDir root(_root.path());
        QVERIFY(root.mkpath("tmp") && root.mkpath("packages") && root.mkpath("cwd"));
        _temp = root.filePath("tmp");
        _packages = root.filePath("packages");
        use_temp_root(_temp);
        // A relative path would land here.
        QVERIFY(QDir::setCurrent(root.filePath("cwd")));
        QVERIFY(QFile::exists(FakeTool::path()));
    }

    void choice_data() { cases(); }

    void choice()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, choice);
        const QString path = write_package(archive);
        QString result;
        try {
            const ZipArchive zip(path);
            result = summary(classify_zip(zip.member_names()));
        } catch (const ZipError& error) {
            result = QStringLiteral("ZipError:") + QString::fromUtf8(error.what());
            QVERIFY2(result.size() > 12, "a ZipError with no text");
        }
        QVERIFY2(matches(result, choice), qPrintable(result));
    }

    void extraction_data() { cases(); }

    void extraction()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, job);
        QFETCH(QStringList, files);
        FakeTool tool;
        const QString kept = tool.keep_images();
        const QString tool_dir = QFileInfo(kept).absolutePath();
        const QString zip = write_package(archive);
        const auto outside = [&] {
            QStringList paths = tree_of(_root.path());
            paths.removeIf([&](const QString& path) { return path.startsWith(tool_dir); });
            return paths;
        };
        const QStringList before = outside();

        const JobOutcome outcome = run_job(FlashRequest{"COM5", zip, "en", FakeTool::path()});

        QCOMPARE(outcome.finals, 1);
        QVERIFY(outcome.final_is_last);
        QVERIFY2(matches(outcome.verdict(), job), qPrintable(outcome.verdict()));
        QCOMPARE(job_leftovers(_temp), QStringList{});
        QCOMPARE(outside(), before);

        const QList<QStringList> runs = tool.runs();
        if (outcome.final_kind != "success") {
            QCOMPARE(runs.size(), 1);  // the chip check only: nothing was flashed
            return;
        }
        QCOMPARE(runs.size(), 2);
        const QStringList& write = runs[1];
        QCOMPARE(write.size(), 26);
        const QString workdir = QFileInfo(write[19]).absolutePath();
        QVERIFY2(QFileInfo(workdir).fileName().startsWith("halvorn_flash_"), qPrintable(workdir));
        QCOMPARE(QFileInfo(workdir).absolutePath(), QFileInfo(_temp).canonicalFilePath());
        QStringList names;
        for (int role = 0; role < 4; ++role) {
            const QString file = write[19 + 2 * role];
            QCOMPARE(QFileInfo(file).absolutePath(), workdir);
            names.append(QFileInfo(file).fileName());
            QFile copy(QDir(kept).filePath(OFFSETS[role]));
            QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(OFFSETS[role]));
            QCOMPARE(copy.readAll(), image(role));
        }
        if (!files.isEmpty())
            QCOMPARE(names, files);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 4);
    }

    void hashed_extraction_data() { cases(); }

    // The console's job, which records the package's hash: the same verdict as the window's, and on
    // success the hash of the whole file.
    void hashed_extraction()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, job);
        FakeTool tool;
        const QString zip = write_package(archive);
        PackageRead read;
        const JobOutcome outcome = run_job(FlashRequest{"COM5", zip, "en", FakeTool::path(), nullptr, &read});
        QCOMPARE(outcome.finals, 1);
        QVERIFY(outcome.final_is_last);
        QVERIFY2(matches(outcome.verdict(), job), qPrintable(outcome.verdict()));
        QCOMPARE(job_leftovers(_temp), QStringList{});
        const QString expected = outcome.final_kind == "success"
            ? QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())
            : QString();
        QCOMPARE(read.sha256, expected);
    }
};

QTEST_GUILESS_MAIN(TestHostilePackages)
#include "test_hostile_packages.moc"
