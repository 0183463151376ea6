// SPDX-License-Identifier: MIT
#pragma once

// Where the build put the programs the tests start, and where the source tree
// is. The paths live in one generated source file of the build folder, not
// on the compiler's command line, so that a clone in another folder compiles
// every other file exactly as before and the compiler cache serves it.

#include <QString>

namespace test_support {

// The program the build made for CMake target `target` ("orvalisctl",
// "port_holder"); the test fails at once when the build has no such target.
QString built_program(const char* target);
// A file or folder of the source tree, named by its path in the tree
// ("assets/keyboard_icon.ico").
QString source_path(const char* path_in_tree);

} // namespace test_support
