// SPDX-License-Identifier: MIT
// The console table of Google Benchmark, followed by the figures of docs/benchmarks.md: each a
// median over the repetitions, ratios to baselines measured in the same run, and the bars.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace halvorn::bench {

class FiguresReporter : public benchmark::ConsoleReporter {
public:
    // With `ratios_only`, bars on absolute times and rates are printed but not judged: they hold on
    // the machine the figures were measured on, where a ratio to a baseline of the same run holds
    // on a slower or busier one too.
    explicit FiguresReporter(bool ratios_only = false) : benchmark::ConsoleReporter(OO_None), _ratios_only(ratios_only)
    {
    }

    void ReportRuns(const std::vector<Run>& reports) override;
    void Finalize() override;

    // Non-zero when a measured bar was missed, for the exit code of the run.
    int bars_missed() const { return _missed; }

private:
    struct Median {
        double ms = 0;  // real time
        double cpu_ms = 0;  // this process's CPU time: what a busy machine takes away shows as ms > cpu_ms
        std::map<std::string, double> counters;
        int repetitions = 1;
    };
    const Median* find(const std::string& name) const;
    void bar(const char* what, bool met);  // a ratio within the run
    // A ratio whose target today's code does not reach yet: with `ratios_only` the target is printed
    // and the guard, where today's code stands with room for a loaded machine, is judged, so that a
    // change that makes it slower still fails.
    void target_bar(const char* target, bool target_met, const char* guard, bool guard_met);
    void absolute_bar(const char* what, bool met);

    std::map<std::string, Median> _medians;  // by benchmark function name, and its arguments after a "/"
    int _missed = 0;
    bool _ratios_only = false;
};

}  // namespace halvorn::bench
