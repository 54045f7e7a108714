// The SHA-256 a package is recorded with: the system's hash against published values and Qt's own,
// the hash of a file taken from reads in any order, and the archive's hash of the very bytes its
// members are read from.
//
// | case                 | what it guards                                                        |
// |----------------------|-----------------------------------------------------------------------|
// | known_values         | FIPS 180-2 values, lower-case hexadecimal, whole or added in pieces    |
// | same_as_qt           | the values recorded before: Qt's SHA-256 of the same bytes             |
// | read_hash            | reads in any order, overlapping, past the end, with gaps read after:   |
// |                      | the file's hash; a byte read twice differently, where held, is seen    |
// | archive_hash         | the file's hash, stub and all, small or past 64 MiB, members in any    |
// |                      | order; of the bytes the archive was opened from, through one open file |
// | archive_failures     | a file that is no archive fails alike, hashed or not                   |
#include "core/read_hash.h"
#include "core/sha256.h"
#include "core/zip_archive.h"
#include "tests/support/zip_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

namespace {

QString qt_sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

struct Read {
    qint64 from;
    qint64 length;
    bool keep = false;
    qint64 altered_at = -1;  // the byte of the file this read brings changed
};

constexpr qint64 FILE_SIZE = 300000;

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

Q_DECLARE_METATYPE(QList<Read>)

class TestPackageHash : public QObject {
    Q_OBJECT

private slots:
    void known_values_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc") << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
        QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                     << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    }

    void known_values()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, digest);
        QCOMPARE(sha256_hex(bytes), digest);
        // Added in uneven pieces, as a file is read.
        Sha256 pieces;
        for (qsizetype at = 0, step = 1; at < bytes.size(); at += step, step = step * 7 % 9973 + 1)
            pieces.add(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
        QCOMPARE(pieces.hex(), digest);
    }

    void same_as_qt_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {1, 55, 56, 63, 64, 65, 4095, 1 << 20, (4 << 20) + 3})
            QTest::addRow("%d bytes", size) << size;
    }

    void same_as_qt()
    {
        QFETCH(int, size);
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator random(size);
        for (char& byte : bytes)
            byte = static_cast<char>(random.bounded(256));
        QCOMPARE(sha256_hex(bytes), qt_sha256(bytes));
    }

    void read_hash_data()
    {
        // Reads of a file of FILE_SIZE bytes: from, length, kept to the end, and the byte a read
        // brings changed (the file written over between two reads).
        QTest::addColumn<QList<Read>>("reads");
        QTest::addColumn<bool>("consistent");
        constexpr qint64 TAIL = 65557;
        QList<Read> in_order;
        for (qint64 at = 0; at < FILE_SIZE; at += 8192)
            in_order.append({at, 8192});
        QTest::newRow("in order") << in_order << true;
        QTest::newRow("nothing read") << QList<Read>{} << true;
        QList<Read> end_first{{FILE_SIZE - TAIL, TAIL, true}};
        end_first.append(in_order);
        QTest::newRow("the end first, kept, then all in order") << end_first << true;
        QTest::newRow("out of order, with gaps")
            << QList<Read>{{200000, 50000}, {30, 60000}, {FILE_SIZE - TAIL, TAIL, true}, {60030, 1000}, {250000, 10}}
            << true;
        QTest::newRow("overlapping") << QList<Read>{{5000, 20000}, {0, 10000}, {15000, 30000}, {2000, 1000}} << true;
        QTest::newRow("past the end") << QList<Read>{{FILE_SIZE - 100, 5000}, {0, 100}} << true;
        QTest::newRow("a kept read read again, the same") << QList<Read>{{0, 4096, true}, {0, FILE_SIZE}} << true;
        QTest::newRow("a kept read read again, different")
            << QList<Read>{{FILE_SIZE - TAIL, TAIL, true}, {0, FILE_SIZE, false, FILE_SIZE - 100}} << false;
        QTest::newRow("bytes read ahead read again, different")
            << QList<Read>{{100000, 1000}, {100500, 1000, false, 100800}} << false;
        QTest::newRow("kept, then read again different before the hash reaches it")
            << QList<Read>{{FILE_SIZE - TAIL, TAIL, true}, {FILE_SIZE - 1000, 10, false, FILE_SIZE - 995}} << false;
    }

    void read_hash()
    {
        QFETCH(QList<Read>, reads);
        QFETCH(bool, consistent);
        QByteArray file(FILE_SIZE, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (char& byte : file)
            byte = static_cast<char>(random.bounded(256));
        const auto bytes_at = [&file](qint64 from, qint64 length) {
            return from >= file.size() ? QByteArray() : file.mid(from, length);
        };
        ReadHash hash(FILE_SIZE);
        for (const Read& read : reads) {
            QByteArray bytes = bytes_at(read.from, read.length);
            if (read.altered_at >= 0)
                bytes[read.altered_at - read.from] = static_cast<char>(bytes[read.altered_at - read.from] ^ 0x20);
            hash.read(read.from, bytes, read.keep);
        }
        int gaps = 0;
        while (!hash.complete()) {
            const auto [from, to] = hash.gap();
            QVERIFY2(from < to && to <= FILE_SIZE && ++gaps < 100, "a gap that reads nothing");
            hash.read(from, bytes_at(from, qint64(to - from)));
        }
        QCOMPARE(hash.consistent(), consistent);
        if (consistent)
            QCOMPARE(hash.hex(), qt_sha256(file));
    }

    void archive_hash_data()
    {
        QTest::addColumn<QByteArray>("stub");  // bytes before the archive, as a self-extractor has
        QTest::addColumn<int>("other_bytes");  // a stored member after the images, never read
        QTest::addColumn<bool>("reversed");  // the images read last first
        QTest::addColumn<QStringList>("changes");  // what is written over once the archive is open
        QTest::newRow("small") << QByteArray() << 0 << false << QStringList{};
        QTest::newRow("small, behind a stub") << QByteArray(5000, 'M') << 0 << false << QStringList{};
        QTest::newRow("small, out of order, its end changed") << QByteArray() << 0 << true << QStringList{"end"};
        QTest::newRow("small, replaced") << QByteArray() << 0 << true << QStringList{"replaced"};
        // Past 64 MiB: no package is held in memory whole.
        QTest::newRow("large, behind a stub, out of order")
            << QByteArray(5000, 'M') << (66 << 20) << true << QStringList{};
        QTest::newRow("large, its end and its unread member changed")
            << QByteArray() << (66 << 20) << false << QStringList{"end", "unread"};
    }

    void archive_hash()
    {
        QFETCH(QByteArray, stub);
        QFETCH(int, other_bytes);
        QFETCH(bool, reversed);
        QFETCH(QStringList, changes);
        QTemporaryDir dir;
        const QString path = dir.filePath("station.zip");
        const QList<ZipMember> images{{"station.ino.bootloader.bin", QByteArray(3000, 'b'), false, true},
                                      {"station.ino.bin", QByteArray("the image"), false, false}};
        QList<ZipMember> members = images;
        if (other_bytes > 0)
            members.append({"symbols.elf", QByteArray(other_bytes, 'e'), false, false});
        QVERIFY(write_zip(dir.filePath("plain.zip"), members));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stub + read_all(dir.filePath("plain.zip")));
        }
        const QByteArray bytes = read_all(path);

        const ZipArchive archive(path, ZipArchive::Hash::sha256);
        QByteArray expected = bytes;  // the bytes the archive is read from
        for (const QString& change : changes) {
            if (change == "replaced") {
                // Another build dropped into the same path: the open file is still the first one.
                // Windows refuses to remove a file that is open for reading, which keeps it as well.
#ifdef _WIN32
                QVERIFY(!QFile::remove(path));
#else
                QVERIFY(QFile::remove(path));
                QVERIFY(write_zip(path, members_named({"station.ino.bin", "boot_app0.bin"})));
#endif
                continue;
            }
            // Written over in place: the end record, which the archive was opened from, or the middle
            // of the member no one reads, which is read once, when the hash is finished.
            const qint64 at = change == "end" ? bytes.size() - 10 : bytes.size() / 2;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(at));
            QCOMPARE(file.write("XY"), 2);
            if (change == "unread")
                expected.replace(at, 2, "XY");
        }
        for (int i = 0; i < images.size(); ++i) {
            const ZipMember& image = images[reversed ? images.size() - 1 - i : i];
            const QString file = dir.filePath(QString::number(i));
            archive.extract_member(QString::fromUtf8(image.name), file);
            QCOMPARE(read_all(file), image.data);
        }
        QCOMPARE(archive.sha256().value_or(QStringLiteral("(none)")),
                 qt_sha256(expected));  // the whole file, stub and all
        QCOMPARE(archive.sha256().value_or(QStringLiteral("(none)")), qt_sha256(expected));  // asked again, the same
    }

    void archive_failures_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // the file's; null: no file
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("not a zip") << QByteArray(5000, 'x');
        QTest::newRow("a cut archive") << QByteArray("PK\x03\x04").append(100, 'y');
    }

    // Hashed or not, an archive that can't be opened fails alike: the same fault, the same words.
    void archive_failures()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("station.zip");
        if (!bytes.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        const auto failure = [&path](ZipArchive::Hash hash) {
            try {
                const ZipArchive archive(path, hash);
            } catch (const ZipError& error) {
                return QStringLiteral("%1: %2").arg(int(error.fault())).arg(QString::fromUtf8(error.what()));
            }
            return QStringLiteral("opened");
        };
        const QString plain = failure(ZipArchive::Hash::none);
        QVERIFY2(plain != "opened", qPrintable(plain));
        QCOMPARE(failure(ZipArchive::Hash::sha256), plain);
    }
};

QTEST_GUILESS_MAIN(TestPackageHash)
#include "test_package_hash.moc"
