// SPDX-License-Identifier: MIT
// Figure 2: choosing a package of 100 000 members: the member names read through ZipArchive, and
// classify_zip on them.
#include "bench/bench_files.h"
#include "core/package_rules.h"
#include "core/zip_archive.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <zip.h>

#include <cstring>

namespace halvorn::bench {
namespace {

constexpr int MEMBER_COUNT = 100000;

// Folders of assets with a directory entry each, and the four images somewhere in between.
QStringList many_names()
{
    QStringList names;
    names.reserve(MEMBER_COUNT);
    for (int i = 0; names.size() < MEMBER_COUNT; ++i) {
        const QString folder = QStringLiteral("data/assets/group_%1/").arg(i / 100, 4, 10, QLatin1Char('0'));
        if (i % 100 == 0)
            names.append(folder);
        else
            names.append(
                folder +
                QStringLiteral("Sprite_%1.%2").arg(i).arg(i % 3 ? QStringLiteral("png") : QStringLiteral("bin")));
        if (i == MEMBER_COUNT / 2) {
            names.append(QStringLiteral("build/Station_V1.4.2.ino.bootloader.bin"));
            names.append(QStringLiteral("build/Station_V1.4.2.ino.partitions.bin"));
            names.append(QStringLiteral("build/boot_app0.bin"));
            names.append(QStringLiteral("build/Station_V1.4.2.ino.bin"));
        }
    }
    return names;
}

const QStringList& names()
{
    static const QStringList list = many_names();
    return list;
}

const QString& many_member_archive()
{
    static const QString path = [] {
        QList<test::ZipMember> members;
        members.reserve(names().size());
        for (const QString& name : names())
            members.append({name.toUtf8(), name.endsWith(QLatin1Char('/')) ? QByteArray() : QByteArray("x"),
                            name.endsWith(QLatin1Char('/')), false});
        const QString file = QDir(scratch_dir()).filePath(QStringLiteral("many_members.zip"));
        write_archive(file, members);
        return file;
    }();
    return path;
}

void BM_ClassifyZip_100k(benchmark::State& state)
{
    for (auto _ : state) {
        const PackageCheck check = classify_zip(names());
        if (!check.complete())
            state.SkipWithError("the names should make a complete package");
        benchmark::DoNotOptimize(check.selected);
    }
    state.SetItemsProcessed(state.iterations() * names().size());
}

void BM_ZipMemberNames_100k(benchmark::State& state)
{
    const QString& path = many_member_archive();
    for (auto _ : state) {
        const ZipArchive archive(path);
        const QStringList member_names = archive.member_names();
        if (member_names.size() != names().size()) {
            state.SkipWithError(QStringLiteral("%1 members read, %2 written")
                                    .arg(member_names.size())
                                    .arg(names().size())
                                    .toStdString()
                                    .c_str());
            break;
        }
        benchmark::DoNotOptimize(member_names.constData());
    }
    state.SetItemsProcessed(state.iterations() * names().size());
}

// What the window does when a package is chosen: both of the above, one after the other.
void BM_ChoosePackage_100k(benchmark::State& state)
{
    const QString& path = many_member_archive();
    for (auto _ : state) {
        const ZipArchive archive(path);
        const PackageCheck check = classify_zip(archive.member_names());
        if (!check.complete())
            state.SkipWithError("the archive should be a complete package");
        benchmark::DoNotOptimize(check.selected);
    }
    state.SetItemsProcessed(state.iterations() * names().size());
}

// The baseline for ZipArchive: libzip alone, opened without the consistency check, names left
// as C strings.
void BM_LibzipNames_100k(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(many_member_archive());
    for (auto _ : state) {
        int error = 0;
        zip_t* archive = zip_open(path.constData(), ZIP_RDONLY, &error);
        if (!archive) {
            state.SkipWithError("zip_open failed");
            break;
        }
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        std::size_t bytes = 0;
        for (zip_int64_t i = 0; i < count; ++i)
            bytes += std::strlen(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS));
        benchmark::DoNotOptimize(bytes);
        zip_discard(archive);
    }
    state.SetItemsProcessed(state.iterations() * names().size());
}

#ifndef _WIN32
// Diagnosis, not a figure: libzip turns every entry's DOS time into a time_t with mktime(), and
// glibc's mktime() looks at /etc/localtime again on every call unless TZ is set, which the program
// does at start (set_up_process). The same ZipArchive run with TZ unset shows what that saves.
void BM_ZipMemberNames_100k_TZUnset(benchmark::State& state)
{
    const QString& path = many_member_archive();
    const QByteArray saved = qgetenv("TZ");
    const bool was_set = qEnvironmentVariableIsSet("TZ");
    qunsetenv("TZ");
    for (auto _ : state) {
        const ZipArchive archive(path);
        benchmark::DoNotOptimize(archive.member_names().constData());
    }
    if (was_set)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_ZipMemberNames_100k_TZUnset)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_ClassifyZip_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipMemberNames_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChoosePackage_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibzipNames_100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace halvorn::bench
