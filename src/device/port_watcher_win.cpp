// SPDX-License-Identifier: MIT
#include "device/port_watcher.h"

// Windows tells of plugged and removed devices through window messages;
// until those are read, nothing is watched.
struct PortWatcher::Impl { };

PortWatcher::PortWatcher(QObject* parent)
    : QObject(parent)
    , impl(std::make_unique<Impl>())
{
}

PortWatcher::~PortWatcher() = default;

bool PortWatcher::is_watching() const
{
    return false;
}
