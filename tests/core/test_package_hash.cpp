// SPDX-License-Identifier: MIT
// The SHA-256 a package is recorded with, and the one read of the package it is taken from: the
// system's hash against published values and Qt's own; the package read once, whole, its hash and
// its images from those bytes whatever becomes of the file after; what is refused before any read.
//
// | case                 | what it guards                                                        |
// |----------------------|-----------------------------------------------------------------------|
// | known_values         | FIPS 180-2 values, lower-case hexadecimal, whole or added in pieces    |
// | same_as_qt           | the values recorded before: Qt's SHA-256 of the same bytes             |
// | package_bytes        | the file's bytes and hash, stub and all, small or past 64 MiB; the    |
// |                      | images unpacked from them though the file is rewritten, cut, replaced |
// | refused_files        | a FIFO, a folder, a file past the limit: refused at the open, at once |
// | archive_failures     | a file that is no archive fails alike, read from the file or memory   |
#include "core/package_file.h"
#include "core/sha256.h"
#include "core/zip_archive.h"
#include "tests/support/zip_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

    void package_bytes_data()
    {
        QTest::addColumn<QByteArray>("stub");  // bytes before the archive, as a self-extractor has
        QTest::addColumn<int>("other_bytes");  // a stored member after the images
        QTest::addColumn<QString>("change");  // what becomes of the file once it is read
        QTest::newRow("small") << QByteArray() << 0 << QString();
        QTest::newRow("small, behind a stub") << QByteArray(5000, 'M') << 0 << QString();
        QTest::newRow("small, its end written over") << QByteArray() << 0 << "end";
        QTest::newRow("small, its images written over") << QByteArray() << 0 << "images";
        QTest::newRow("small, cut short") << QByteArray() << 0 << "cut";
        QTest::newRow("small, replaced") << QByteArray() << 0 << "replaced";
        QTest::newRow("large, behind a stub") << QByteArray(5000, 'M') << (66 << 20) << QString();
        QTest::newRow("large, its middle written over") << QByteArray() << (66 << 20) << "middle";
    }

    void package_bytes()
    {
        QFETCH(QByteArray, stub);
        QFETCH(int, other_bytes);
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString path = dir.filePath("station.zip");
        const QList<ZipMember> images{{"station.ino.bootloader.bin", QByteArray(3000, 'b'), false, true},
                                      {"station.ino.bin", QByteArray(5000, 'i'), false, false}};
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

        const std::shared_ptr<const PackageBytes> package = read_package_bytes(path);
        QCOMPARE(package->bytes.size(), bytes.size());
        QVERIFY(package->bytes == bytes);
        QCOMPARE(package->sha256, qt_sha256(bytes));  // the whole file, stub and all

        if (change == "replaced") {
            QVERIFY(QFile::remove(path));
            QVERIFY(write_zip(path, members_named({"station.ino.bin", "boot_app0.bin"})));
        } else if (change == "cut") {
            QVERIFY(QFile::resize(path, bytes.size() / 2));
        } else if (!change.isEmpty()) {
            // Written over in place: the end record, the images' data, or the middle of the file.
            const qint64 at = change == "end" ? bytes.size() - 10
                : change == "images"          ? stub.size() + 100
                                              : bytes.size() / 2;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(at));
            QCOMPARE(file.write(QByteArray(4000, 'X')), 4000);
        }
        // What was read is what the images come from, whatever the file holds now.
        const ZipArchive archive(package->bytes);
        for (int i = 0; i < images.size(); ++i) {
            const QString file = dir.filePath(QString::number(i));
            archive.extract_member(QString::fromUtf8(images[i].name), file);
            QCOMPARE(read_all(file), images[i].data);
        }
        QCOMPARE(package->sha256, qt_sha256(bytes));
    }

    void refused_files_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("fault");
#ifndef _WIN32
        QTest::newRow("a FIFO no one writes") << "fifo" << int(ZipFault::not_regular);
        QTest::newRow("a device") << "device" << int(ZipFault::not_regular);
#endif
        QTest::newRow("a folder") << "folder" << int(ZipFault::not_regular);
        QTest::newRow("past the limit") << "large" << int(ZipFault::too_large);
        QTest::newRow("no file") << "none" << int(ZipFault::no_file);
    }

    // Refused at the open, before any byte is read, as the whole read and as the directory's read.
    void refused_files()
    {
        QFETCH(QString, kind);
        QFETCH(int, fault);
        QTemporaryDir dir;
        QString path = dir.filePath("station.zip");
        if (kind == "fifo") {
#ifndef _WIN32
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        } else if (kind == "device") {
            path = QStringLiteral("/dev/zero");
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("station.zip"));
        } else if (kind == "large") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(PACKAGE_SIZE_LIMIT + 1));  // sparse where the system can
        }
        const auto fault_of = [](const std::function<void()>& open) {
            try {
                open();
            } catch (const ZipError& error) {
                return int(error.fault());
            }
            return -1;
        };
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fault_of([&path] { read_package_bytes(path); }), fault);
        QCOMPARE(fault_of([&path] { ZipArchive{path}; }), fault);
        QVERIFY2(clock.elapsed() < 2000, "nothing is read");
    }

    void archive_failures_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // the file's
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("not a zip") << QByteArray(5000, 'x');
        QTest::newRow("a cut archive") << QByteArray("PK\x03\x04").append(100, 'y');
    }

    // Read from the file or from memory, an archive that can't be opened fails alike: the same fault.
    void archive_failures()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("station.zip");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        const auto failure = [](const std::function<void()>& open) {
            try {
                open();
            } catch (const ZipError& error) {
                // Its words say what it is.
                return qstrlen(error.what()) > 0 ? int(error.fault()) : -2;
            }
            return -1;
        };
        const int from_file = failure([&path] { ZipArchive{path}; });
        QVERIFY(from_file >= 0);
        QCOMPARE(failure([&path] { ZipArchive{read_package_bytes(path)->bytes}; }), from_file);
    }
};

QTEST_GUILESS_MAIN(TestPackageHash)
#include "test_package_hash.moc"
