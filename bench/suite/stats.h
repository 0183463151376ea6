// SPDX-License-Identifier: MIT
#pragma once

// Medians, quartiles and how the suite writes figures.

#include <string>
#include <vector>

namespace bench {

struct Quartiles {
    double q1 = 0, median = 0, q3 = 0;
};

// Quartiles by linear interpolation between the closest ranks; all zero for
// no values.
Quartiles quartiles(const std::vector<double>& values);

// One value through a printf pattern ("%.1f ms").
std::string format(const char* pattern, double value);

// "median (quartiles q1 to q3)", each through the pattern.
std::string spread(const Quartiles& q, const char* pattern);

} // namespace bench
