// SPDX-License-Identifier: MIT
#pragma once

// One desktop's way of telling which program is in front; the watcher picks
// one at its start. A source reports through the function it was given, on
// the GUI thread, and stops when destroyed.

#include "switcher/foreground_watcher.h"

#include <functional>
#include <memory>

class ForegroundSource {
public:
    virtual ~ForegroundSource() = default;
    virtual QString name() const = 0;
};

using ForegroundReport = std::function<void(const ForegroundProgram&)>;

// Each returns null, with `problem` set when there is something to say, where
// its desktop is not the one running.
std::unique_ptr<ForegroundSource> start_x11_source(const ForegroundReport& report, QString& problem);
std::unique_ptr<ForegroundSource> start_sway_source(const ForegroundReport& report, QString& problem);
std::unique_ptr<ForegroundSource> start_windows_source(const ForegroundReport& report, QString& problem);

#ifdef Q_OS_WIN
// What the foreground event's callback does with the window Windows names.
// Wine never sends the event, so the tests call this in its place.
void windows_foreground_event(quintptr window);
#endif
