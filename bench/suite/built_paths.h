// SPDX-License-Identifier: MIT
#pragma once

// Where the build put the programs the suite runs. They live in one
// generated source file of the build folder (built_paths.cpp), not on the
// compiler's command line, so that the compiler cache serves every other
// file to a clone in another folder.

namespace built {

extern const char* const program; // orvalis
extern const char* const devsim; // orvalis-devsim
extern const char* const floor_app; // bench_floor
extern const char* const exit_app; // bench_exit_app
extern const char* const exchange; // bench_exchange

} // namespace built
