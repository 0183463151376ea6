// SPDX-License-Identifier: MIT
#pragma once

// The suite's results: the table on standard output, and the Markdown report
// with the machine the figures were taken on.

#include "suite/suite.h"

#include <string>
#include <vector>

namespace bench {

struct Machine {
    std::string cpu;
    long cores = 0;
    std::string kernel;
    std::string qt;
    std::string date;
    std::string load_before;
    std::string load_after;
};

// The machine, with its load average now as load_before.
Machine describe_machine();

// /proc/loadavg's 1, 5 and 15 minute figures.
std::string load_average();

void print_table(const std::vector<Row>& rows);
void print_detail(const Detail& detail);

void write_report(const std::string& path, const Options& options, const Machine& machine, const std::vector<Row>& rows,
    const std::vector<Method>& methods, const std::vector<Detail>& details, const std::vector<std::string>& notes);

} // namespace bench
