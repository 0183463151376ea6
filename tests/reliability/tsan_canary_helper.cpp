// SPDX-License-Identifier: MIT
// A test-only program for test_tsan_canary. Usage:
//   tsan_canary_helper run|queued|close
// Each mode holds a real race in our own code, in the shapes our threads
// take: "run" writes a plain int from a QThread's run() while the main thread
// writes it too (the connection worker's shape); "queued" writes it from a
// slot that Qt's event loop calls on a worker thread after a queued call,
// while the main thread writes it too (a queued hand-over's shape); "close"
// has a worker hand a port over and then look at it after all, while the
// main thread lets go of its handle, which closes and deletes the port. Under
// ThreadSanitizer, with the options and suppressions the suite runs with,
// each must be reported.

#include "device/device_port.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstring>
#include <functional>

namespace {

int unguarded_counter = 0;

// Not inlined, so that the report names it.
[[gnu::noinline]] void canary_write(int value)
{
    unguarded_counter = value;
}

// A port looked at by the thread that handed it over.
[[gnu::noinline]] bool canary_read_port(const DevicePort* port)
{
    return port->is_open();
}

class RunThread : public QThread {
protected:
    void run() override { canary_write(1); }
};

class HandOverThread : public QThread {
public:
    explicit HandOverThread(std::function<void()> body)
        : body_(std::move(body))
    {
    }

protected:
    void run() override { body_(); }

private:
    std::function<void()> body_;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;

    if (std::strcmp(argv[1], "run") == 0) {
        RunThread worker;
        worker.start();
        canary_write(2);
        worker.wait();
    } else if (std::strcmp(argv[1], "queued") == 0) {
        QThread worker;
        QObject receiver;
        receiver.moveToThread(&worker);
        worker.start();
        QMetaObject::invokeMethod(
            &receiver, [] { canary_write(1); }, Qt::QueuedConnection);
        canary_write(2);
        QMetaObject::invokeMethod(
            &receiver, [&worker] { worker.quit(); }, Qt::QueuedConnection);
        worker.wait();
    } else if (std::strcmp(argv[1], "close") == 0) {
        // The worker hands the port over through an atomic of ours, in an
        // order ThreadSanitizer sees, so that only the late touch races with
        // the release.
        DevicePortHandle handed_over;
        std::atomic<bool> ready{false};
        QThread* const home = QThread::currentThread();
        HandOverThread worker([&handed_over, &ready, home] {
            DevicePortHandle port = make_device_port_handle(new DevicePort(QStringLiteral("/nonexistent/ttyCANARY")));
            DevicePort* const raw = port.get();
            raw->moveToThread(home);
            handed_over = std::move(port);
            ready.store(true, std::memory_order_release);
            canary_read_port(raw);
        });
        worker.start();
        while (!ready.load(std::memory_order_acquire))
            QThread::yieldCurrentThread();
        // Long after the touch, in time but in no order the threads keep.
        QThread::msleep(300);
        handed_over.reset();
        worker.wait();
        canary_write(1);
    } else {
        return 2;
    }
    return unguarded_counter == 0 ? 1 : 0;
}
