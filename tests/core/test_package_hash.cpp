// The SHA-256 a package is recorded with: the system's hash against published values and Qt's own,
// and the archive's hash of the very bytes its members are read from.
//
// | case                 | what it guards                                                        |
// |----------------------|-----------------------------------------------------------------------|
// | known_values         | FIPS 180-2 values, lower-case hexadecimal, whole or added in pieces    |
// | same_as_qt           | the values recorded before: Qt's SHA-256 of the same bytes             |
// | archive_hash         | the file's hash, of the bytes read; a file changed afterwards is seen  |
// |                      | only where the members are still read from the file                   |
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

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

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

    void archive_hash_data()
    {
        QTest::addColumn<QByteArray>("stub");  // bytes before the archive, as a self-extractor has
        QTest::addColumn<int>("other_bytes");  // a stored member beside the image
        QTest::addColumn<bool>("held");  // the archive is held in memory
        QTest::newRow("held in memory") << QByteArray() << 0 << true;
        QTest::newRow("held in memory, behind a stub") << QByteArray(5000, 'M') << 0 << true;
        QTest::newRow("read from the file") << QByteArray() << (66 << 20) << false;
    }

    void archive_hash()
    {
        QFETCH(QByteArray, stub);
        QFETCH(int, other_bytes);
        QFETCH(bool, held);
        QTemporaryDir dir;
        const QString path = dir.filePath("station.zip");
        QList<ZipMember> members{{"station.ino.bin", QByteArray("the image"), false, true}};
        if (other_bytes > 0)
            members.append({"symbols.elf", QByteArray(other_bytes, 'e'), false, false});
        QVERIFY(write_zip(dir.filePath("plain.zip"), members));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stub + read_all(dir.filePath("plain.zip")));
        }
        const QByteArray bytes = read_all(path);
        QCOMPARE(ZipArchive(path).sha256(), QString());  // not asked, not hashed

        const ZipArchive archive(path, ZipArchive::Hash::sha256);
        QCOMPARE(archive.sha256(), qt_sha256(bytes));  // the whole file, stub and all
        QVERIFY(archive.read_from_hashed_bytes());

        // Another package written over it in place.
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(file.size() / 2));
            file.write("changed");
        }
        QCOMPARE(archive.read_from_hashed_bytes(), held);
        if (held) {
            archive.extract_member("station.ino.bin", dir.filePath("image.bin"));
            QCOMPARE(read_all(dir.filePath("image.bin")), QByteArray("the image"));
        }
    }
};

QTEST_GUILESS_MAIN(TestPackageHash)
#include "test_package_hash.moc"
