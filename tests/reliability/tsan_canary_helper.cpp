// SPDX-License-Identifier: MIT
// A test-only program for test_tsan_canary. Usage:
//   tsan_canary_helper run|queued
// Each mode holds a real race in our own code, in the two shapes our threads
// take: "run" writes a plain int from a QThread's run() while the main thread
// writes it too (the connection worker's shape); "queued" writes it from a
// slot that Qt's event loop calls on a worker thread after a queued call,
// while the main thread writes it too (a queued hand-over's shape). Under
// ThreadSanitizer, with the options the suite runs with, both must be
// reported.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstring>

namespace {

int unguarded_counter = 0;

// Not inlined, so that the report names it.
[[gnu::noinline]] void canary_write(int value)
{
    unguarded_counter = value;
}

class RunThread : public QThread {
protected:
    void run() override { canary_write(1); }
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
    } else {
        return 2;
    }
    return unguarded_counter == 0 ? 1 : 0;
}
