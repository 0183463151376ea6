// SPDX-License-Identifier: MIT
// The benchmark suite behind `make bench`. Each figure of Orvalis is measured
// against a baseline taken in the same run, subject and baseline alternating,
// and the medians are printed in one table (and, with --report, written to a
// Markdown file together with the machine they were taken on).
//
// Everything that needs a display runs on an Xvfb of the suite's own, which
// the suite watches through its own X connection: it sees each top-level
// window as the server maps and unmaps it, and types keys through XTEST as a
// person would. The programs run with a settings folder of their own for every run,
// no .env file and no analytics secret.
//
// Usage: bench_suite [--report FILE] [--runs N] [--idle-seconds S]
//                    [--idle-windows W] [--only a,b,...] [--program PATH] [--keep]
// --program measures another build of Orvalis (start-up, memory, idle and the
// exit with nothing to send).
//
// This file reads the options and runs the measurements; each measurement is
// in a file of its own (startup, memory, exchange, idle, exit), what they
// share in suite.cpp, and the table and the report in report.cpp.

#include "suite/child.h"
#include "suite/report.h"
#include "suite/suite.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace bench;

namespace {

Options parse_options(int argc, char* argv[])
{
    Options o;
    o.command_line = "bench_suite";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        o.command_line += " " + a;
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            o.command_line += std::string(" ") + argv[i + 1];
            return argv[++i];
        };
        if (a == "--report")
            o.report = value();
        else if (a == "--runs")
            o.runs = std::max(1, std::stoi(value()));
        else if (a == "--idle-seconds")
            o.idle_seconds = std::max(1, std::stoi(value()));
        else if (a == "--idle-windows")
            o.idle_windows = std::max(1, std::stoi(value()));
        else if (a == "--only") {
            std::istringstream list(value());
            std::string name;
            while (std::getline(list, name, ','))
                o.only.insert(name);
        } else if (a == "--program")
            o.program = value();
        else if (a == "--keep")
            o.keep = true;
        else
            throw std::runtime_error("unknown option " + a
                + "\nusage: bench_suite [--report FILE] [--runs N] [--idle-seconds S] "
                  "[--idle-windows W] [--only startup,memory,exchange,idle,exit] [--program PATH] "
                  "[--keep]");
    }
    return o;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        const Options options = parse_options(argc, argv);
        Machine machine = describe_machine();
        std::printf("Orvalis benchmarks: %s, %ld cores, %s, Qt %s; load average %s\n", machine.cpu.c_str(),
            machine.cores, machine.kernel.c_str(), machine.qt.c_str(), machine.load_before.c_str());
        std::fflush(stdout);
        const std::int64_t started = now_ns();
        Suite suite(options);
        if (options.wanted("startup"))
            suite.startup();
        if (options.wanted("memory"))
            suite.memory();
        if (options.wanted("exchange"))
            suite.exchange();
        if (options.wanted("idle"))
            suite.idle();
        if (options.wanted("exit"))
            suite.exit_times();
        machine.load_after = load_average();

        print_table(suite.rows);
        for (const Detail& d : suite.details)
            print_detail(d);
        for (const std::string& n : suite.notes)
            std::printf("\n%s\n", n.c_str());
        std::printf("\n%.0f s in all; load average after: %s\n", ms_between(started, now_ns()) / 1000.0,
            machine.load_after.c_str());
        if (!options.report.empty()) {
            write_report(options.report, options, machine, suite.rows, suite.methods, suite.details, suite.notes);
            std::printf("written to %s\n", options.report.c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_suite: %s\n", e.what());
        return 1;
    }
}
