// SPDX-License-Identifier: MIT
// Exchange: Load from KB and Save to KB against the time their bytes need on
// the wire, from bench_exchange, which prints its figures as key=value lines.

#include "suite/built_paths.h"
#include "suite/stats.h"
#include "suite/suite.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace bench {

namespace {

// The key=value lines of a program's output.
std::map<std::string, std::string> read_figures(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> figures;
    for (const std::string& line : lines) {
        // Splits at the first equals sign, so "runs=25" gives "runs" and "25". Lines without one
        // are skipped, and a repeated key keeps its last value.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            figures[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return figures;
}

double figure(const std::map<std::string, std::string>& figures, const std::string& key)
{
    const auto found = figures.find(key);
    if (found == figures.end())
        throw std::runtime_error("bench_exchange did not give " + key);
    // Text that does not start with a number makes stod throw, so a garbled figure ends the run
    // instead of counting as 0.
    return std::stod(found->second);
}

} // namespace

void Suite::exchange()
{
    std::printf("exchange: bench_exchange against the simulator...\n");
    std::fflush(stdout);
    const std::string dir = new_run_directory();
    LogFile errors(dir + "/errors.log");
    LineReader output;
    SpawnOptions o = program_options(dir, "", errors.fd());
    o.environment.set("QT_QPA_PLATFORM", "offscreen");
    o.stdout_fd = output.write_fd();
    Child child = Child::spawn({built::exchange}, o);
    // The child holds its own copy by now. Closing this one lets the loop below end as soon as the
    // child does.
    output.close_write_end();

    std::vector<std::string> lines;
    // The time-out applies to each line. bench_exchange prints only after its last run, so the
    // first wait has to cover the whole measurement.
    while (std::optional<std::string> line = output.next_line(120000))
        lines.push_back(*line);
    // Leaving by this throw also kills a child that is still running, through its destructor.
    if (!child.wait_for_exit(10000) || !exited_normally(child.exit_status()))
        throw std::runtime_error("bench_exchange failed:\n" + errors.contents());

    const std::map<std::string, std::string> figures = read_figures(lines);
    const int runs = int(figure(figures, "runs"));
    for (const auto& [key, name] : {std::pair{"load", "Load from KB"}, std::pair{"save", "Save to KB"}}) {
        const std::string k = key;
        const double measured = figure(figures, k + "_ms");
        const double wire = figure(figures, k + "_wire_ms");
        const double overhead = figure(figures, k + "_overhead_ms");
        std::printf("  %s: %.2f ms, wire time %.2f ms (%.0f bytes): overhead %+.2f ms\n", name, measured, wire,
            figure(figures, k + "_bytes"), overhead);
        // Only the overhead is judged, as the wire time is fixed by the baud rate. For example,
        // 115 bytes need 9.98 ms; a median of 12.50 ms leaves +2.52 ms and passes.
        rows.push_back({std::string(name) + " at 115200 baud", format("%.2f ms", measured),
            format("%.2f ms wire", wire), format("%+.2f ms", overhead), "overhead at most 3 ms", overhead <= 3.0});
    }
    methods.push_back({"Exchange",
        "bench_exchange: the Orvalis window (offscreen) connected to the simulator at 115200 baud; the time from "
        "a click on Load from KB or Save to KB until the final status text, against the time the request and the "
        "reply need on the wire (10 bits a byte). Load and Save alternate; median of "
            + std::to_string(runs) + " runs each."});
}

} // namespace bench
