// SPDX-License-Identifier: MIT
#include "suite/report.h"

#include <QtGlobal>

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace bench {

namespace {

// Describes the machine and lays out the suite's results twice, as padded columns on the console
// and as a Markdown page. Both outputs take the same rows and details and share the header of the
// main table, but each has its own table writer. The machine is described before the measurements,
// while its closing load average is left for the caller to fill in before write_report runs.
// Values that cannot be read from /proc/cpuinfo become "unknown" instead of stopping the run.
std::string first_line_of(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            const std::size_t colon = line.find(':');
            // Skip the colon and the blank after it: "model name : X" gives "X". A line without a
            // colon is returned whole.
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

} // namespace

// Used twice, by describe_machine before the measurements and by main after them, so that a reader
// can judge how busy the machine was. Only the first three fields, the averages, are kept.
std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Call it before measuring, since it also records the load before the run. The field load_after
// stays unset here.
Machine describe_machine()
{
    Machine m;
    m.cpu = first_line_of("/proc/cpuinfo", "model name");
    // Counts the processors online now, not all those configured.
    m.cores = sysconf(_SC_NPROCESSORS_ONLN);
    utsname u{};
    uname(&u);
    m.kernel = std::string(u.sysname) + " " + u.release;
    m.qt = qVersion();
    char date[64];
    const std::time_t now = std::time(nullptr);
    // localtime returns a buffer shared by the whole process, so its result is used at once and
    // not kept.
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    m.date = date;
    m.load_before = load_average();
    return m;
}

namespace {

using Cells = std::vector<std::string>;

// Three states: a row without a target has no verdict and shows a dash, which differs from a
// missed target.
std::string met_text(const std::optional<bool>& met)
{
    return !met ? "-" : *met ? "yes" : "NO";
}

// Columns padded to their widest cell, with a rule under the header.
void print_columns(const Cells& header, const std::vector<Cells>& rows)
{
    // The header fixes the number of columns: a row's surplus cells are neither measured nor
    // printed, and a short row simply ends early.
    std::vector<std::size_t> widths;
    for (const std::string& cell : header)
        widths.push_back(cell.size());
    for (const Cells& row : rows)
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    const auto line = [&](const Cells& cells) {
        // The star takes the width from an int argument, hence the cast, and the minus pads on the
        // right: "Qt" in a column of 8 gets six blanks. Two more blanks separate the columns.
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
            std::printf("%s%-*s", i ? "  " : "", int(widths[i]), cells[i].c_str());
        std::printf("\n");
    };
    line(header);
    Cells rule;
    // The rule is built as an ordinary row of dashes, so it passes through the same padding and
    // lines up with the cells.
    for (std::size_t width : widths)
        rule.push_back(std::string(width, '-'));
    line(rule);
    for (const Cells& row : rows)
        line(row);
}

// A Markdown table; the columns from `first_right_aligned` on are aligned
// right.
void write_markdown_table(
    std::ostream& out, const Cells& header, const std::vector<Cells>& rows, std::size_t first_right_aligned)
{
    const auto line = [&](const Cells& cells) {
        out << "|";
        for (const std::string& cell : cells)
            out << " " << cell << " |";
        out << "\n";
    };
    line(header);
    out << "|";
    // A colon after the dashes aligns a column right. With four columns and first_right_aligned at
    // 1 this gives |---|---:|---:|---:|.
    for (std::size_t i = 0; i < header.size(); ++i)
        out << (i < first_right_aligned ? "---|" : "---:|");
    out << "\n";
    for (const Cells& row : rows)
        line(row);
}

// The cells built in print_table and write_report follow this order; a new column has to be added
// in all three places.
const Cells FIGURE_HEADER = {"Figure", "Orvalis", "Baseline", "Ratio / difference", "Target", "Met"};

} // namespace

void print_table(const std::vector<Row>& rows)
{
    std::vector<Cells> cells;
    for (const Row& r : rows)
        cells.push_back({r.figure, r.orvalis, r.baseline, r.comparison, r.target, met_text(r.met)});
    std::printf("\n");
    print_columns(FIGURE_HEADER, cells);
}

// Prints the title and the figures only; the explanatory text of a detail goes to the Markdown
// page alone.
void print_detail(const Detail& detail)
{
    std::printf("\n%s\n", detail.title.c_str());
    print_columns(detail.header, detail.rows);
}

// Expects finished results, including machine.load_after, and replaces the page as a whole.
// Results of a run limited by --only therefore do not merge with figures already in the file.
void write_report(const std::string& path, const Options& options, const Machine& machine, const std::vector<Row>& rows,
    const std::vector<Method>& methods, const std::vector<Detail>& details, const std::vector<std::string>& notes)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name such as report.md has an empty parent path, so there is no folder to
    // create.
    if (!folder.empty())
        std::filesystem::create_directories(folder);
    // Opening truncates an existing file, so the old page is gone from here on.
    std::ofstream out(path);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    // The recorded command line begins with the bare name bench_suite, which the folder in front
    // of it completes to a path; the options given follow.
    out << "# Performance\n\n"
        << "Written by `make bench`, which builds the project and runs `build/dev/" << options.command_line
        << "`. Each figure of Orvalis is measured against a baseline taken in the same run, subject and baseline "
        << "alternating, and the table gives medians. Run it again to update this page; the figures below are "
        << "from one run. Elapsed times on a machine shared with other work vary from run to run; the CPU time "
        << "row beside the start-up figure is the steadier cross-check.\n\n";
    // The cells are built anew, not shared with print_table, because a missed target is set in
    // bold here. The verdict is tested for presence before its value is read.
    std::vector<Cells> figures;
    for (const Row& r : rows)
        figures.push_back(
            {r.figure, r.orvalis, r.baseline, r.comparison, r.target, r.met && !*r.met ? "**no**" : met_text(r.met)});
    // Passing the number of columns as the first right-aligned one leaves every column at the
    // default alignment, as these cells mix figures with words.
    write_markdown_table(out, FIGURE_HEADER, figures, FIGURE_HEADER.size());
    out << "\n## Machine\n\n"
        << "- Date: " << machine.date << "\n"
        << "- CPU: " << machine.cpu << ", " << machine.cores << " cores\n"
        << "- Kernel: " << machine.kernel << "\n"
        << "- Qt: " << machine.qt << " (xcb platform on Xvfb, no window manager)\n"
        << "- Load average (1, 5, 15 min) before the run: " << machine.load_before << "; after: " << machine.load_after
        << "\n"
        << "- Command: `make bench`\n"
        << "\n## The floor\n\n"
        << "The baseline of start-up, memory, idle and exit is `bench_floor` (bench/floor.cpp), built in the same "
        << "tree: a bare QApplication with one 400x400 QWidget holding one QLabel, shown, and the event loop "
        << "(plus a Ctrl+Q shortcut that closes the window, so that it can be closed as Orvalis is). It is what "
        << "any Qt Widgets program of this kind costs; what Orvalis adds is the difference.\n"
        << "\n## The programs\n\n"
        << "- `bench_suite` (bench/suite/): starts an Xvfb of its own, runs everything below on it and writes "
        << "this page.\n"
        << "- `orvalis`: the program itself, for start-up, memory, idle and the exit with nothing to send; every "
        << "run gets an empty settings folder, no .env file and no analytics secret (so nothing is ever posted), "
        << "and the simulator's port through ORVALIS_EXTRA_PORTS where a keyboard is needed.\n"
        << "- `orvalis-devsim`: the simulated keyboard at 115200 baud.\n"
        << "- `bench_floor` (bench/floor.cpp): the floor.\n"
        << "- `bench_exit_app` (bench/exit_app.cpp): the configuration window with a usage post in flight to a "
        << "local endpoint, ending as the program does, for the exit figures with a post in flight (the program "
        << "itself posts only to the real analytics host).\n"
        << "- `bench_exchange` (bench/bench_exchange.cpp): Load and Save against the wire time.\n"
        << "\n## How each figure is measured\n\n";
    // The methods come in the order in which the measurements added them, and a measurement that
    // was not run has no entry.
    for (const Method& m : methods)
        out << "- **" << m.figure << ".** " << m.text << "\n";
    for (const Detail& d : details) {
        out << "\n## " << d.title << "\n\n" << d.text << "\n\n";
        // The first column names the row; the others are figures.
        write_markdown_table(out, d.header, d.rows, 1);
    }
    // Without notes the heading is left out as well, so the page does not end in an empty section.
    if (!notes.empty()) {
        out << "\n## Notes\n\n";
        for (const std::string& n : notes)
            out << "- " << n << "\n";
    }
}

} // namespace bench
