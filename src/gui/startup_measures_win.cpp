// SPDX-License-Identifier: MIT
#include "gui/startup_measures.h"

// Windows draws text with its own font service, which the system has running
// before any program starts, and its allocator has no per-thread arenas to
// limit: neither measure of the other platforms applies.
StartupMeasures::StartupMeasures() = default;
