// SPDX-License-Identifier: MIT
#include "gui/startup_measures.h"

#include <fontconfig/fontconfig.h>
#include <malloc.h>

StartupMeasures::StartupMeasures()
{
    // Each thread (the font set-up, a connection attempt, Qt's X connection
    // and painting helpers) allocates little and seldom at the same time as
    // another, so one allocator arena serves them all; an arena of its own
    // for each would keep its freed memory to itself (0.1 MiB of peak memory
    // and more on a machine with more cores).
    mallopt(M_ARENA_MAX, 1);
    // Fontconfig reads its configuration and font caches on first use, which
    // is the consent dialog's first line of text: several milliseconds on the
    // way to the first window. The application object spends longer than that
    // waiting for the display server, so the reading is done beside it.
    font_configuration_ = std::thread([] { FcInit(); });
}
