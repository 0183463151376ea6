// SPDX-License-Identifier: MIT
// Idle: CPU time and wake-ups of Orvalis connected and loaded, beside the
// floor, over windows of idle time.

#include "suite/proc_stats.h"
#include "suite/stats.h"
#include "suite/suite.h"

#include <cstdio>
#include <stdexcept>

namespace bench {

// Runs a connected Orvalis and the floor at the same time, lets both settle, then takes a /proc
// sample of each before and after every window of sleep. Each pair of samples becomes one CPU
// percentage and one wake-up rate per program, and the medians over the windows fill two rows of
// the table. A disturbance of the machine falls on both programs, since they live through the same
// windows. The simulator's report is read after the last window, and its count of requests is part
// of the wake-up verdict.
void Suite::idle()
{
    std::printf("idle: %d windows of %d s, Orvalis (connected) and the floor side by side...\n", options_.idle_windows,
        options_.idle_seconds);
    // The windows are long and silent, and stdout is buffered when it goes to a pipe or a file, so
    // flush to show progress.
    std::fflush(stdout);
    Device device = start_device();
    LogFile orvalis_log(work_ + "/idle-orvalis.log");
    Child app = start_connected_orvalis(device, orvalis_log);
    const std::string floor_dir = new_run_directory();
    LogFile floor_log(floor_dir + "/output.log");
    Child floor = start_floor(floor_dir, floor_log);
    // Let the connection's after-effects and the first paints pass.
    sleep_ms(2000);

    // The vectors get one value per window for the medians; the integers below are totals over all
    // windows.
    std::vector<double> orvalis_cpu, floor_cpu, orvalis_wakeups, floor_wakeups;
    std::int64_t orvalis_ticks = 0, floor_ticks = 0;
    int orvalis_ended = 0, floor_ended = 0;
    int device_requests = 0;
    for (int w = 0; w < options_.idle_windows; ++w) {
        const std::optional<CpuSample> a0 = cpu_sample(app.pid());
        const std::optional<CpuSample> f0 = cpu_sample(floor.pid());
        const std::int64_t t0 = now_ns();
        sleep_ms(options_.idle_seconds * 1000);
        const std::optional<CpuSample> a1 = cpu_sample(app.pid());
        const std::optional<CpuSample> f1 = cpu_sample(floor.pid());
        // Divide by the measured time, not by the option: a sleep may overrun, and taking the
        // closing samples costs time as well.
        const double seconds = ms_between(t0, now_ns()) / 1000.0;
        // A window counts only if both programs lived through it; the exception ends the whole
        // suite through main's handler.
        if (!a0 || !a1 || !f0 || !f1)
            throw std::runtime_error("a program ended while idle");
        const CpuDelta a = cpu_delta(*a0, *a1);
        const CpuDelta f = cpu_delta(*f0, *f1);
        // Nanoseconds to a share of one core: 3,000,000 ns in 10 s is 0.003 / 10 * 100 = 0.03%.
        // Threads are summed, so a busy program could pass 100%.
        orvalis_cpu.push_back(double(a.run_ns) / 1e9 / seconds * 100.0);
        floor_cpu.push_back(double(f.run_ns) / 1e9 / seconds * 100.0);
        orvalis_wakeups.push_back(double(a.wakeups) / seconds);
        floor_wakeups.push_back(double(f.wakeups) / seconds);
        // Ticks are only totalled: at 100 per second one tick is 10 ms, too coarse to describe a
        // nearly idle window.
        orvalis_ticks += a.ticks;
        floor_ticks += f.ticks;
        orvalis_ended += a.ended_threads;
        floor_ended += f.ended_threads;
        std::printf("  window %d: Orvalis %.4f%% of a core, %.2f wake-ups/s (%d threads, %d ended); floor %.4f%%, "
                    "%.2f/s (%d threads, %d ended)\n",
            w + 1, orvalis_cpu.back(), orvalis_wakeups.back(), a.threads, a.ended_threads, floor_cpu.back(),
            floor_wakeups.back(), f.threads, f.ended_threads);
        std::fflush(stdout);
    }
    // Nothing above reads the report once the connection stands, so requests sent during the two
    // seconds of settling count too.
    while (std::optional<std::string> line = device.report->next_line(0)) {
        if (line->compare(0, 3, "RX ") == 0)
            ++device_requests;
    }

    const Quartiles oc = quartiles(orvalis_cpu), fc = quartiles(floor_cpu);
    const Quartiles ow = quartiles(orvalis_wakeups), fw = quartiles(floor_wakeups);
    // With windows of 10 s this is 100 ms, so a median of 0.03% is shown as 3.0 ms.
    const double window_ms = options_.idle_seconds * 1000.0 / 100.0; // 1% of a core over one window, in ms
    rows.push_back({"Idle CPU, connected (" + std::to_string(options_.idle_seconds) + " s windows)",
        format("%.3f%%", oc.median) + format(" (%.1f ms)", oc.median * window_ms),
        format("%.3f%%", fc.median) + format(" (%.1f ms)", fc.median * window_ms),
        format("%+.3f points", oc.median - fc.median), "under 0.1% of a core", oc.median < 0.1});
    // Both conditions must hold: 1.25/s against 1.20/s passes the rate test, yet a single request
    // seen by the simulator still fails the row.
    rows.push_back({"Idle wake-ups, connected", format("%.2f/s", ow.median), format("%.2f/s", fw.median),
        format("%+.2f/s", ow.median - fw.median), "none of our own (under +0.1/s)",
        ow.median - fw.median < 0.1 && device_requests == 0});
    const double total_seconds = double(options_.idle_windows * options_.idle_seconds);
    notes.push_back("While idle the simulator received " + std::to_string(device_requests)
        + " requests from Orvalis (any would mean polling of the device). Clock ticks (utime + stime, "
          "whole process) over all "
        + std::to_string(int(total_seconds)) + " s: Orvalis " + std::to_string(orvalis_ticks) + ", floor "
        + std::to_string(floor_ticks) + " (1 tick = " + std::to_string(1000 / ticks_per_second())
        + " ms). Threads that ended while idle: Orvalis " + std::to_string(orvalis_ended) + ", floor "
        + std::to_string(floor_ended) + " (each counted as one wake-up).");
    methods.push_back({"Idle",
        "Orvalis connected to the simulator and loaded (as for the memory figure) and the floor, both idle side "
        "by side on the same display, from 2 s after the load, over "
            + std::to_string(options_.idle_windows) + " consecutive windows of " + std::to_string(options_.idle_seconds)
            + " s; medians over the windows. CPU time is the first field of "
              "/proc/PID/task/*/schedstat (nanoseconds on a CPU) and wake-ups are the voluntary and involuntary "
              "context switches (/proc/PID/task/*/status), both taken thread by thread and summed; a thread that "
              "ended within a window counts as one wake-up. The simulator's report shows whether Orvalis sent it "
              "anything meanwhile. Hardware counters (perf stat -e instructions) are not available on this "
              "machine, so instructions are not counted."});
}

} // namespace bench
