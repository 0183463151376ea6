// SPDX-License-Identifier: MIT
// Memory: peak resident memory of Orvalis connected to the simulator and
// loaded, against the floor.

#include "suite/proc_stats.h"
#include "suite/stats.h"
#include "suite/suite.h"

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// Measures Orvalis and the floor in alternating runs, each in a fresh process that is killed once
// its figures are read. A run yields two things: the kernel's own peak, VmHWM, and a breakdown of
// resident memory by kind of mapping from smaps. The two lambdas append to vectors outside them,
// which are reduced to medians when all runs are done. The peaks become a row of the table, the
// breakdown a detail table of its own.
void Suite::memory()
{
    std::printf("memory: %d runs each of Orvalis (connected and loaded) and the floor...\n", options_.runs);
    std::fflush(stdout);
    std::vector<double> orvalis_mib;
    std::vector<double> floor_mib;
    // Resident KiB by kind at the moment VmHWM is read, one sample per run.
    std::map<MemoryKind, std::vector<double>> orvalis_kinds;
    std::map<MemoryKind, std::vector<double>> floor_kinds;
    // Must run while the process is alive, as its /proc folder goes with it. Failure throws, so no
    // run is left out silently.
    const auto sample_kinds = [](pid_t pid, std::map<MemoryKind, std::vector<double>>& kinds) {
        const std::optional<std::map<MemoryKind, std::int64_t>> resident = resident_by_kind(pid);
        if (!resident)
            throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/smaps");
        // Go through all kinds, not just those found, and record 0 for an absent one. Otherwise a
        // kind mapped in two of five runs would get its median from those two alone.
        for (MemoryKind kind : MEMORY_KINDS) {
            const auto found = resident->find(kind);
            kinds[kind].push_back(found == resident->end() ? 0.0 : double(found->second));
        }
    };
    // The flag that alternate passes makes no difference to a memory run, so both lambdas leave it
    // unnamed.
    const auto orvalis = [&](bool) {
        Device device = start_device();
        LogFile log(work_ + "/memory-orvalis.log");
        Child app = start_connected_orvalis(device, log);
        // The kernel keeps this high-water mark itself, so one late reading also covers a peak
        // that has already passed.
        const std::optional<std::int64_t> hwm = status_kib(app.pid(), "VmHWM");
        if (!hwm)
            throw std::runtime_error("cannot read VmHWM of Orvalis");
        // The kernel reports KiB: 51200 becomes 50.0 MiB.
        orvalis_mib.push_back(double(*hwm) / 1024.0);
        sample_kinds(app.pid(), orvalis_kinds);
        app.kill();
        device.child.terminate();
        display_.drain();
    };
    const auto floor = [&](bool) {
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        MappedWindow window;
        // start_floor fills in the window, which the call to focus below needs.
        Child floor_program = start_floor(dir, log, &window);
        sleep_ms(SETTLE_MS);
        display_.focus(window.window);
        // Wait again after the focus, so that what it sets off in the program is part of the peak.
        sleep_ms(3 * SETTLE_MS);
        const std::optional<std::int64_t> hwm = status_kib(floor_program.pid(), "VmHWM");
        if (!hwm)
            throw std::runtime_error("cannot read VmHWM of the floor");
        floor_mib.push_back(double(*hwm) / 1024.0);
        sample_kinds(floor_program.pid(), floor_kinds);
        floor_program.kill();
        display_.drain();
    };
    alternate(options_.runs, false, orvalis, floor);

    const Quartiles o = quartiles(orvalis_mib);
    const Quartiles f = quartiles(floor_mib);
    // This is the difference of the two medians, not the median of paired differences. Medians of
    // 48.2 and 43.0 give +5.2 MiB and pass; exactly 6.0 passes too.
    const double difference = o.median - f.median;
    std::printf("  Orvalis %s, floor %s\n", spread(o, "%.2f MiB").c_str(), spread(f, "%.2f MiB").c_str());
    rows.push_back({"Peak resident memory, connected and loaded", format("%.1f MiB", o.median),
        format("%.1f MiB", f.median), format("%+.1f MiB", difference), "at most +6 MiB", difference <= 6.0});
    methods.push_back({"Memory",
        "VmHWM (peak resident set) from /proc/PID/status. Orvalis is driven as a person would: the consent "
        "dialog is passed with Return, the simulator's port (the only extra port, last in the list) is picked "
        "with End, Tab moves to Connect and Space presses it; VmHWM is read 0.6 s after the simulator has "
        "answered the GET_CONFIG that follows the connection (analytics stay off: nothing is posted without a "
        "secret). The floor is read 0.9 s after its window was mapped and focused. Median of "
            + std::to_string(options_.runs) + " runs each, alternating. Orvalis " + spread(o, "%.2f MiB") + ", floor "
            + spread(f, "%.2f MiB") + "."});

    Detail breakdown;
    breakdown.title = "Where the memory goes";
    breakdown.text = "The peak of the memory figure, broken down by what each mapping of /proc/PID/smaps holds: "
                     "resident memory at the moment VmHWM is read (the program's memory only grows until then), "
                     "median KiB of the same runs. Memory shared with other processes, such as library code and "
                     "the window's pixels, counts in full, as it does in VmHWM; medians of the parts need not add "
                     "up to the median of the whole.";
    breakdown.header = {"Mapping", "Orvalis", "Floor", "Difference"};
    double orvalis_total = 0;
    double floor_total = 0;
    // The totals add up medians. If two kinds measure 1, 2, 9 and 9, 1, 2 over three runs, both
    // medians are 2 and the sum is 4, while the runs' own totals are 10, 3 and 11 with median 10.
    for (MemoryKind kind : MEMORY_KINDS) {
        const double o_kib = quartiles(orvalis_kinds[kind]).median;
        const double f_kib = quartiles(floor_kinds[kind]).median;
        orvalis_total += o_kib;
        floor_total += f_kib;
        breakdown.rows.push_back({memory_kind_name(kind), format("%.0f KiB", o_kib), format("%.0f KiB", f_kib),
            format("%+.0f KiB", o_kib - f_kib)});
    }
    breakdown.rows.push_back({"Sum of the parts", format("%.0f KiB", orvalis_total), format("%.0f KiB", floor_total),
        format("%+.0f KiB", orvalis_total - floor_total)});
    details.push_back(breakdown);
}

} // namespace bench
