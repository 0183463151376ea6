// SPDX-License-Identifier: MIT
#pragma once

#include <thread>

// Where start-up bends the defaults of the C library and of Qt. Those
// defaults suit programs that allocate and paint a lot on many threads; this
// one shows a small window that is idle nearly all the time. Each measure
// gives the reason it was measured to have; what the platform does not have
// is left out on that platform.
class StartupMeasures {
public:
    // Before the application object is made.
    StartupMeasures();
    ~StartupMeasures();
    StartupMeasures(const StartupMeasures&) = delete;
    StartupMeasures& operator=(const StartupMeasures&) = delete;

    // Once the application object exists, before the first window.
    void application_created();

private:
    std::thread font_configuration_;
};
