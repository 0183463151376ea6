// Memory: peak resident memory of Orvalis connected to the simulator and
// loaded, against the floor.

#include "suite/proc_stats.h"
#include "suite/stats.h"
#include "suite/suite.h"

#include <cstdio>
#include <stdexcept>

namespace bench {

void Suite::memory()
{
    std::printf("memory: %d runs each of Orvalis (connected and loaded) and the floor...\n", options_.runs);
    std::fflush(stdout);
    std::vector<double> orvalis_mib;
    std::vector<double> floor_mib;
    const auto orvalis = [&](bool) {
        Device device = start_device();
        LogFile log(work_ + "/memory-orvalis.log");
        Child app = start_connected_orvalis(device, log);
        const std::optional<std::int64_t> hwm = status_kib(app.pid(), "VmHWM");
        if (!hwm)
            throw std::runtime_error("cannot read VmHWM of Orvalis");
        orvalis_mib.push_back(double(*hwm) / 1024.0);
        app.kill();
        device.child.terminate();
        display_.drain();
    };
    const auto floor = [&](bool) {
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        MappedWindow window;
        Child floor_program = start_floor(dir, log, &window);
        sleep_ms(SETTLE_MS);
        display_.focus(window.window);
        sleep_ms(3 * SETTLE_MS);
        const std::optional<std::int64_t> hwm = status_kib(floor_program.pid(), "VmHWM");
        if (!hwm)
            throw std::runtime_error("cannot read VmHWM of the floor");
        floor_mib.push_back(double(*hwm) / 1024.0);
        floor_program.kill();
        display_.drain();
    };
    alternate(options_.runs, false, orvalis, floor);

    const Quartiles o = quartiles(orvalis_mib);
    const Quartiles f = quartiles(floor_mib);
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
}

} // namespace bench
