// SPDX-License-Identifier: MIT
// Writes small ZIP archives for the tests, member by member.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace halvorn::test {

struct ZipMember {
    QByteArray name;  // stored as these bytes
    QByteArray data;
    bool directory = false;
    bool deflate = false;  // stored uncompressed unless asked, so tests can find and damage the data
};

// Writes the archive at `path`; returns libzip's error text, or empty text when it worked.
QString try_write_zip(const QString& path, const QList<ZipMember>& members);

// Writes the archive at `path`; on any libzip error says which and returns false, for the test
// to check: QVERIFY(write_zip(...)).
[[nodiscard]] bool write_zip(const QString& path, const QList<ZipMember>& members);

// Members named `names`, each holding its own name repeated as data.
QList<ZipMember> members_named(const QStringList& names);

// A complete package in `dir`: station.ino.bootloader.bin, station.ino.partitions.bin,
// boot_app0.bin and station.ino.bin, each with distinct contents. Returns the path, or empty text
// (having said why) when it could not be written.
[[nodiscard]] QString write_good_package(const QString& dir, const QString& file_name = QStringLiteral("station.zip"),
                                         bool deflate = true);

// A package as write_good_package writes it, its images stored, whose member `base_name` declares
// `size` bytes once unpacked, in both of its headers, while it holds a few: a small file that
// claims a huge image. Returns the path, or empty text (having said why).
[[nodiscard]] QString write_package_declaring(const QString& dir, const QString& file_name, const QString& base_name,
                                              quint32 size);

// The contents write_good_package gives the member of that base name.
QByteArray good_image_data(const QString& base_name);

}  // namespace halvorn::test
