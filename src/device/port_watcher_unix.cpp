// SPDX-License-Identifier: MIT
#include "device/port_watcher.h"

#include <QSocketNotifier>

#include <libudev.h>

// udev's monitor hands over each tty device that was added or removed, after
// udev has handled it; its socket wakes the event loop only then.
struct PortWatcher::Impl {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Impl()
    {
        notifier.reset();
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

PortWatcher::PortWatcher(QObject* parent)
    : QObject(parent)
    , impl(std::make_unique<Impl>())
{
    impl->context = udev_new();
    if (!impl->context)
        return;
    impl->monitor = udev_monitor_new_from_netlink(impl->context, "udev");
    if (!impl->monitor)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(impl->monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(impl->monitor) < 0) {
        udev_monitor_unref(impl->monitor);
        impl->monitor = nullptr;
        return;
    }
    impl->notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(impl->monitor), QSocketNotifier::Read);
    connect(impl->notifier.get(), &QSocketNotifier::activated, this, [this] {
        // Every waiting event is taken, so the socket is quiet again; one
        // signal tells of them all.
        bool changed = false;
        while (udev_device* device = udev_monitor_receive_device(impl->monitor)) {
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            if (action && node && qstrcmp(action, "remove") == 0)
                emit port_removed(QString::fromLocal8Bit(node));
            udev_device_unref(device);
            changed = true;
        }
        if (changed)
            emit ports_changed();
    });
}

PortWatcher::~PortWatcher() = default;

bool PortWatcher::is_watching() const
{
    return impl->notifier != nullptr;
}
