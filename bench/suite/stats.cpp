// SPDX-License-Identifier: MIT
#include "suite/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

// Reduces samples to quartiles and turns figures into text. percentile sorts its own copy, so
// callers keep their order, and it needs at least one value, which quartiles ensures by answering
// an empty list itself.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // For 10, 20, 30, 40 and p = 0.25 the position is 0.75, giving 17.5.
    const double position = p * double(values.size() - 1);
    const std::size_t below = std::size_t(std::floor(position));
    // Keeps a single value, or p = 1, within the array.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - double(below));
}

} // namespace

Quartiles quartiles(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    return {percentile(values, 0.25), percentile(values, 0.5), percentile(values, 0.75)};
}

std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string spread(const Quartiles& q, const char* pattern)
{
    return format(pattern, q.median) + " (quartiles " + format(pattern, q.q1) + " to " + format(pattern, q.q3) + ")";
}

} // namespace bench
