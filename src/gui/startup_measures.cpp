// SPDX-License-Identifier: MIT
#include "gui/startup_measures.h"

#include <QPixmapCache>
#include <QThreadPool>

StartupMeasures::~StartupMeasures()
{
    if (font_configuration_.joinable())
        font_configuration_.join();
}

void StartupMeasures::application_created()
{
    if (font_configuration_.joinable())
        font_configuration_.join();
    // Qt's style keeps every button, box and scroll bar it has drawn as a
    // pixmap, up to 10 MiB, and lets go of the consent dialog's only minutes
    // after it has gone: about 220 KiB here. Drawing them again takes
    // microseconds, and this window is seldom redrawn: nothing is kept.
    QPixmapCache::setCacheLimit(0);
    // Large fills are split over the thread pool, a thread per core, each
    // with its stack and its allocator arena. A window this size gains
    // nothing from a second one.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}
