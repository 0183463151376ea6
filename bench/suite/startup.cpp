// SPDX-License-Identifier: MIT
// Start-up: from the fork until the first window is mapped, Orvalis (its
// consent dialog) against the floor.

#include "suite/built_paths.h"
#include "suite/proc_stats.h"
#include "suite/stats.h"
#include "suite/suite.h"

#include <cstdio>

namespace bench {

// Measures the time from spawning a program to its first mapped window, and the CPU time used by
// then, for Orvalis and for the floor. The run lambda does one launch from a fresh folder to the
// kill, and alternate calls it for both programs in turn. Samples gather in one pair of vectors
// per program, which are reduced to quartiles once all runs are over. Those quartiles feed the
// printed lines, two table rows and one method paragraph, appended to the suite's shared rows and
// methods.
void Suite::startup()
{
    // Twice the runs of the other figures: a run is short, and elapsed time
    // is what a busy machine disturbs most.
    const int runs = 2 * options_.runs;
    std::printf("start-up: %d runs each of Orvalis and the floor...\n", runs);
    // The launches take a while, and buffered output would hold this line back until later.
    std::fflush(stdout);
    std::vector<double> orvalis_ms, floor_ms;
    std::vector<double> orvalis_cpu_ms, floor_cpu_ms;
    const auto run = [&](const std::string& program, const std::string& title, bool counted, std::vector<double>& out,
                         std::vector<double>& cpu_out) {
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        display_.drain();
        Child child = Child::spawn({program}, program_options(dir, "", log.fd()));
        const MappedWindow mapped = wait_for_map(title, child, log);
        // The CPU time the program has used by now: less disturbed by the
        // rest of the machine than the elapsed time.
        const std::optional<CpuSample> cpu = cpu_sample(child.pid());
        // A warm-up launch goes through the same steps but leaves no sample.
        if (counted) {
            // The end point was fixed when the window was seen, so taking the CPU sample
            // afterwards adds nothing to this figure.
            out.push_back(ms_between(child.started_ns(), mapped.mapped_ns));
            // Nanoseconds to milliseconds: 85000000 becomes 85.0. A missing sample is entered as
            // 0.0, which keeps both vectors the same length.
            cpu_out.push_back(cpu ? double(cpu_delta(CpuSample{}, *cpu).run_ns) / 1e6 : 0.0);
        }
        child.kill();
        display_.drain();
    };
    // With the default of 15 runs, this makes 30 counted launches and one warm-up of each program,
    // 62 in all.
    alternate(
        runs, true, [&](bool counted) { run(options_.program, DIALOG_TITLE, counted, orvalis_ms, orvalis_cpu_ms); },
        [&](bool counted) { run(built::floor_app, FLOOR_TITLE, counted, floor_ms, floor_cpu_ms); });

    const Quartiles o = quartiles(orvalis_ms);
    const Quartiles f = quartiles(floor_ms);
    const Quartiles oc = quartiles(orvalis_cpu_ms);
    const Quartiles fc = quartiles(floor_cpu_ms);
    const double ratio = o.median / f.median;
    std::printf("  Orvalis %s, floor %s\n", spread(o, "%.1f ms").c_str(), spread(f, "%.1f ms").c_str());
    std::printf("  CPU time by then: Orvalis %s, floor %s; ratio %.2f\n", spread(oc, "%.1f ms").c_str(),
        spread(fc, "%.1f ms").c_str(), oc.median / fc.median);
    // The target is tested on the unrounded ratio: 110.4 ms against 100 ms is shown as 1.10x yet
    // misses it.
    rows.push_back({"Start-up until the consent dialog is mapped", format("%.1f ms", o.median),
        format("%.1f ms", f.median), format("%.2fx", ratio), "at most 1.10x", ratio <= 1.10});
    rows.push_back({"CPU time used by then (all threads)", format("%.1f ms", oc.median), format("%.1f ms", fc.median),
        format("%.2fx", oc.median / fc.median), "for reference", std::nullopt});
    methods.push_back({"Start-up",
        "From just before the fork of the program until the X server maps its first top-level window (the "
        "consent dialog \""
            + DIALOG_TITLE
            + "\"; the floor's only window), as seen by the suite's own connection "
              "to the Xvfb, which selects SubstructureNotify on the root window; there is no window manager, so the "
              "server maps and exposes the window at once. Each run has an empty settings folder and no extra ports; "
              "the program is killed after each measurement. Median of "
            + std::to_string(runs)
            + " runs each, alternating with the floor, after one uncounted warm-up run of each. Orvalis "
            + spread(o, "%.1f ms") + ", floor " + spread(f, "%.1f ms")
            + ". The CPU time the process had used "
              "when its window was mapped (all threads, /proc/PID/task/*/schedstat), which a busy machine disturbs "
              "less: Orvalis "
            + spread(oc, "%.1f ms") + ", floor " + spread(fc, "%.1f ms")
            + format(", ratio %.2f.", oc.median / fc.median)});
}

} // namespace bench
