// SPDX-License-Identifier: MIT
#include "bench/figures_reporter.h"

#include <cstdio>
#include <tuple>

namespace halvorn::bench {
namespace {

constexpr double MB = 1e6;  // throughput in decimal megabytes per second

double milliseconds(const benchmark::BenchmarkReporter::Run& run, double adjusted)
{
    // Converts a time in the run's own unit to milliseconds: dividing by the unit's multiplier
    // gives seconds, then times 1e3; for example 2.5e6 in nanoseconds gives 2.5e6 / 1e9 * 1e3 =
    // 2.5 ms.
    return adjusted / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
}

}  // namespace

void FiguresReporter::ReportRuns(const std::vector<Run>& reports)
{
    // The base class prints the usual table first, so the figures below only collect values and
    // print nothing until Finalize.
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        // Only one value per benchmark is kept. With repetitions that is the "median" aggregate,
        // and each repetition's own run and the other aggregates are skipped. Without repetitions
        // it is the single run. Runs that reported an error never enter the map.
        if (run.error_occurred || !(median || single))
            continue;
        // A benchmark with arguments is found by its name and them: "BM_Console_Boards/8".
        const std::string key =
            run.run_name.function_name + (run.run_name.args.empty() ? std::string() : "/" + run.run_name.args);
        // operator[] creates the entry on first sight, and a later report under the same key
        // overwrites it.
        Median& entry = _medians[key];
        entry.ms = milliseconds(run, run.GetAdjustedRealTime());
        entry.cpu_ms = milliseconds(run, run.GetAdjustedCPUTime());
        entry.repetitions = static_cast<int>(run.repetitions);
        // Cleared so that counters from an earlier report under the same key do not survive into
        // this one.
        entry.counters.clear();
        for (const auto& [name, counter] : run.counters)
            entry.counters[name] = counter.value;
    }
}

// Returns null for a benchmark that was filtered out, failed or never ran; every section in
// Finalize tests this before printing. Pointers into a std::map stay valid while entries are
// added.
const FiguresReporter::Median* FiguresReporter::find(const std::string& name) const
{
    const auto it = _medians.find(name);
    return it == _medians.end() ? nullptr : &it->second;
}

// Every judged bar goes through here, and each miss raises the count that bars_missed hands to the
// exit code.
void FiguresReporter::bar(const char* what, bool met)
{
    std::printf("    bar %s: %s\n", what, met ? "met" : "MISSED");
    if (!met)
        ++_missed;
}

// Without ratios_only the target alone is judged and the guard is not looked at. With it, the
// target's outcome is only printed and the looser guard decides.
void FiguresReporter::target_bar(const char* target, bool target_met, const char* guard, bool guard_met)
{
    if (!_ratios_only) {
        bar(target, target_met);
        return;
    }
    std::printf("    target %s: %s (not judged yet)\n", target, target_met ? "met" : "missed");
    bar(guard, guard_met);
}

// Absolute times and rates depend on the machine, so with ratios_only they are printed but never
// counted as missed.
void FiguresReporter::absolute_bar(const char* what, bool met)
{
    if (_ratios_only)
        std::printf("    bar %s: %s (not judged: an absolute figure)\n", what, met ? "met" : "missed");
    else
        bar(what, met);
}

// Each section prints its heading and lines only when its benchmarks have a median. The counters
// read with at() must have been set by the named benchmark, or at() throws std::out_of_range.
void FiguresReporter::Finalize()
{
    ConsoleReporter::Finalize();
    int repetitions = 1;
    for (const auto& entry : _medians)
        repetitions = std::max(repetitions, entry.second.repetitions);
    std::printf("\nFigures (median of %d repetitions; ratios from the same run)\n", repetitions);

    if (find("BM_Chunk_Esptool5") || find("BM_Chunk_Flood") || find("BM_RunEsptool_Flood"))
        std::printf("\n1. Output: bytes -> Utf8StreamDecoder -> OutputChunker (write phase) -> UiQueue, drained\n");
    for (const char* input : {"Esptool5", "Flood"}) {
        const Median* chunk = find(std::string("BM_Chunk_") + input);
        const Median* decode = find(std::string("BM_Decode_") + input);
        if (!chunk)
            continue;
        const double rate = chunk->counters.at("bytes_per_second") / MB;
        // The rate by CPU time scales the real-time rate by ms / cpu_ms; for example 200 MB/s with
        // 10 ms real and 8 ms CPU prints 250 MB/s.
        std::printf("  %-9s %8.1f MB/s (CPU time: %.1f MB/s)  %.0f messages per 4 MiB", input, rate,
                    rate * chunk->ms / chunk->cpu_ms, chunk->counters.at("messages"));
        if (decode)
            std::printf("  decode alone %8.1f MB/s  time ratio %.1fx", decode->counters.at("bytes_per_second") / MB,
                        chunk->ms / decode->ms);
        std::printf("\n");
        absolute_bar(">= 100 MB/s", rate >= 100);
    }
    if (const Median* run = find("BM_RunEsptool_Flood")) {
        std::printf("  through a pipe: _run_esptool %.1f MB/s", run->counters.at("bytes_per_second") / MB);
        const Median* pipe = find("BM_Pipe_Flood");
        if (pipe)
            std::printf("  bare QProcess %.1f MB/s  time ratio %.2fx", pipe->counters.at("bytes_per_second") / MB,
                        run->ms / pipe->ms);
        std::printf("\n");
        // The ratio needs both medians from this run, so without the bare pipe baseline no bar is
        // printed.
        if (pipe)
            target_bar("_run_esptool <= 10x a bare QProcess", run->ms <= 10 * pipe->ms,
                       "_run_esptool <= 15x a bare QProcess", run->ms <= 15 * pipe->ms);
    }

    const Median* classify = find("BM_ClassifyZip_100k");
    const Median* names = find("BM_ZipMemberNames_100k");
    if (classify || names)
        std::printf("\n2. Choosing a package of 100 000 members\n");
    if (classify)
        std::printf("  classify_zip             %8.1f ms (CPU %.1f ms)\n", classify->ms, classify->cpu_ms);
    if (names) {
        std::printf("  ZipArchive member names  %8.1f ms (CPU %.1f ms)", names->ms, names->cpu_ms);
        if (const Median* raw = find("BM_LibzipNames_100k"))
            std::printf("  (bare libzip %.1f ms, ratio %.2fx)", raw->ms, names->ms / raw->ms);
        std::printf("\n");
        // The difference from the plain run is attributed to mktime() re-reading the zone file
        // when TZ is unset.
        if (const Median* tz = find("BM_ZipMemberNames_100k_TZUnset"))
            std::printf("    the same with TZ unset   %8.1f ms  (mktime() re-reading /etc/localtime: %.1f ms)\n",
                        tz->ms, tz->ms - names->ms);
    }
    if (classify && names) {
        std::printf("  together                 %8.1f ms", classify->ms + names->ms);
        if (const Median* both = find("BM_ChoosePackage_100k"))
            std::printf("  (measured in one go: %.1f ms)", both->ms);
        std::printf("\n");
        // The bar is on the sum of the two separate medians, not on the one-go measurement printed
        // beside it.
        absolute_bar("<= 100 ms", classify->ms + names->ms <= 100);
    }

    const Median* unpack = find("BM_UnpackPackage_4MB");
    if (unpack || find("BM_FlashJob_4MB/0") || find("BM_FlashJob_4MB/1") || find("BM_Sha256_4MB/0"))
        std::printf("\n3. The flash job's own overhead (4 MB package, a tool that exits at once)\n");
    if (unpack)
        std::printf("  unpacking the package alone, on its own: %.1f ms\n", unpack->ms);
    // The argument selects the variant: /0 is the window's job and /1 is the console's. Each
    // variant prints its own line and gets its own bars.
    for (const auto& [key, what] :
         {std::pair{"BM_FlashJob_4MB/0", "the window's job (reads and hashes the package)"},
          std::pair{"BM_FlashJob_4MB/1", "the console's job (the bytes its run read once)"}}) {
        const Median* job = find(key);
        if (!job)
            continue;
        const double twice = job->counters.at("tool_twice_ms");
        const double overhead = job->counters.at("overhead_ms");
        const double alone = job->counters.at("unpack_ms");
        std::printf("  %s: _flash_worker %.1f ms  tool run twice %.1f ms  overhead %.1f ms  unpacking alone beside it "
                    "%.1f ms  ratio %.2fx\n",
                    what, job->ms, twice, overhead, alone, overhead / alone);
        absolute_bar("overhead <= 30 ms", overhead <= 30);
        // On the merged code, at load 2 on eight cores: the window's job 1.72x to 1.76x, the console's 1.15x
        // to 1.20x (the window's job reads and hashes the package itself).
        target_bar("overhead <= 1.3x unpacking alone", overhead <= 1.3 * alone, "overhead <= 2x unpacking alone",
                   overhead <= 2 * alone);
    }
    const Median* system_hash = find("BM_Sha256_4MB/0");
    const Median* qt_hash = find("BM_Sha256_4MB/1");
    if (system_hash && qt_hash)
        std::printf("  the package's SHA-256: core/sha256 %.1f ms, Qt's %.1f ms\n", system_hash->ms, qt_hash->ms);

    const Median* one = find("BM_Console_Boards/1");
    const Median* eight = find("BM_Console_Boards/8");
    if (one && eight) {
        std::printf("\n6. Boards at once: halvorn-flash, a tool that exits at once\n");
        // peak_kib is divided by 1024 to give MiB.
        std::printf("  one board %.1f ms, peak %.1f MiB  eight boards %.1f ms, peak %.1f MiB  time ratio %.2fx\n",
                    one->ms, one->counters.at("peak_kib") / 1024, eight->ms, eight->counters.at("peak_kib") / 1024,
                    eight->ms / one->ms);
        const Median* tool_one = find("BM_Console_ToolAlone/1");
        const Median* tool_eight = find("BM_Console_ToolAlone/8");
        if (tool_one && tool_eight)
            std::printf("  the tool alone, started as the boards start it: one board's two runs %.1f ms, eight "
                        "boards' %.1f ms, %.1f ms of the %.1f ms eight boards take over one\n",
                        tool_one->ms, tool_eight->ms, tool_eight->ms - tool_one->ms, eight->ms - one->ms);
        // On a loaded machine the tool's own starts alone keep eight boards from 1.5x one (2.95x at load
        // average 77 on eight cores, 148 ms of the 240 ms eight boards took over one the tool's starts).
        target_bar("eight boards <= 1.5x one", eight->ms <= 1.5 * one->ms, "eight boards <= 3.5x one",
                   eight->ms <= 3.5 * one->ms);
    }

    const Median* real_one = find("BM_Console_RealisticFlash/1");
    const Median* real_eight = find("BM_Console_RealisticFlash/8");
    if (real_one || real_eight)
        std::printf("\n8. A realistic flash: halvorn-flash, the fake at esptool 5's pace (2 s check, 41 s write "
                    "of 4 MiB)\n");
    for (const auto& [run, boards, peak_bar, peak_mib] :
         {std::tuple{real_one, 1, "peak <= 25 MiB", 25.0}, std::tuple{real_eight, 8, "peak <= 40 MiB", 40.0}}) {
        if (!run)
            continue;
        const double tool = run->counters.at("tool_ms");
        const double cpu = run->counters.at("cpu_ms_per_board");
        const double peak = run->counters.at("peak_kib") / 1024;
        std::printf("  %d board(s): wall %.0f ms, the tool's own %.0f ms (+%.2f %%), CPU %.0f ms a board, peak %.1f "
                    "MiB\n",
                    boards, run->ms, tool, (run->ms / tool - 1) * 100, cpu, peak);
        absolute_bar("wall within 1 % of the tool's own", run->ms <= 1.01 * tool);
        // cpu is in milliseconds, so 500 is half a second.
        absolute_bar("CPU <= 0.5 s a board", cpu <= 500);
        absolute_bar(peak_bar, peak <= peak_mib);
    }
    std::fflush(stdout);
}

}  // namespace halvorn::bench
