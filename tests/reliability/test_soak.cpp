// SPDX-License-Identifier: MIT
// Soak run: real configuration windows go through many cycles of connect,
// the load that follows it, save and disconnect against simulated keyboards
// at 115200 baud, and the process must not grow: open file descriptors,
// threads, resident memory and the heap in use are compared, at rest, after a
// warm-up and at the end. Every cycle also checks that the load read back
// what the previous cycle saved.
//
// Each window has a simulator of its own and the windows run their cycles
// side by side, so the half-second wait before each load overlaps. The
// figures are printed for the record. ORVALIS_SOAK_CYCLES sets the number of
// cycles (default 300) for a longer run by hand.
//
// A second run unplugs the remembered keyboard and brings it back under a new
// name, over and over, while a change or a capture is under way or nothing
// is: what the user set is never lost, and nothing reaches the keyboard that
// the user did not send.

#include "analytics/tracker.h"
#include "device/connection_life.h"
#include "device/port_list.h"
#include "gui/keyboard_window.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVALIS_SOAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVALIS_SOAK_SANITIZER 1
#endif
#endif

#ifdef ORVALIS_SOAK_SANITIZER
// From the sanitizer runtime (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

constexpr int WINDOWS = 3;
constexpr int DEFAULT_CYCLES = 300;
constexpr int WARM_UP_CYCLES = 21;
constexpr int CYCLE_TIMEOUT_MS = 10000;

// Growth allowed from the warm-up to the end. The heap is what the program
// holds allocated; resident memory also counts what the allocator keeps for
// reuse. AddressSanitizer holds freed memory back in its quarantine (up to
// 256 MiB by default), and ThreadSanitizer keeps shadow memory and access
// history for every address the run has touched, so resident memory is no
// measure under either: the sanitizer's own count of live heap bytes is, and
// AddressSanitizer's leak check at exit finds what nothing points to any more.
constexpr qint64 HEAP_GROWTH_LIMIT_KIB = 2 * 1024;
constexpr qint64 RSS_GROWTH_LIMIT_KIB = 4 * 1024;

qint64 heap_in_use_kib()
{
#ifdef ORVALIS_SOAK_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes()) / 1024;
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd) / 1024;
#endif
}

struct Figures {
    int fds = 0;
    int threads = 0;
    qint64 rss_kib = 0;
    qint64 heap_kib = 0;
};

int count_open_fds()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

qint64 status_field(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Taken at rest: every window disconnected, pending deletions done, and the
// idle threads of Qt's shared pool (each with a descriptor for its event
// loop) let go; start-up leaves two there that would otherwise expire 30
// seconds later, in the middle of the run. Descriptors and threads are the
// least seen over half a second, so that a thread still on its way out does
// not count, while anything left behind does. nullopt when the pool does not
// come to rest.
std::optional<Figures> measure()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!QThreadPool::globalInstance()->waitForDone(5000))
        return std::nullopt;
    Figures f{count_open_fds(), int(status_field("Threads")), 0, 0};
    for (int i = 0; i < 10; ++i) {
        QThread::msleep(50);
        f.fds = std::min(f.fds, count_open_fds());
        f.threads = std::min(f.threads, int(status_field("Threads")));
    }
    f.rss_kib = status_field("VmRSS");
    f.heap_kib = heap_in_use_kib();
    return f;
}

QString describe(const Figures& f)
{
    return QStringLiteral("fds %1, threads %2, VmRSS %3 KiB, heap in use %4 KiB")
        .arg(f.fds)
        .arg(f.threads)
        .arg(f.rss_kib)
        .arg(f.heap_kib);
}

struct Station {
    std::unique_ptr<DevsimProcess> sim;
    std::unique_ptr<OrvalisWindow> window;
    QString saved_first_action; // what the last save put on button 1
    int saved_scroll = 1;

    QString status() const { return test_support::status_line(*window)->text(); }
};

// The system's listing in the unplug run: the keyboard, by its USB identity,
// on the simulator's port of the moment, or nothing while it is unplugged.
QList<PortInfo> listed_keyboard;

QList<PortInfo> list_the_keyboard()
{
    return listed_keyboard;
}

PortInfo keyboard_on(const QString& path)
{
    PortInfo port = bare_port(path);
    port.product = QStringLiteral("Four-Key Pad");
    port.vendor_id = 0x1209;
    port.product_id = 0xa1b2;
    port.has_usb_ids = true;
    port.serial_number = QStringLiteral("ORV-SOAK");
    return port;
}

constexpr int UNPLUG_CYCLES = 40;

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

    test_support::IsolatedSettings settings_;
    AnalyticsTracker tracker_; // never enabled: nothing leaves the machine

private Q_SLOTS:
    void initTestCase() { test_support::hide_system_ports(); }

    void unplug_and_return_while_work_is_under_way();

    void connect_load_save_disconnect_cycles()
    {
        const int cycles = qEnvironmentVariableIsSet("ORVALIS_SOAK_CYCLES")
            ? qEnvironmentVariableIntValue("ORVALIS_SOAK_CYCLES")
            : DEFAULT_CYCLES;
        QVERIFY(cycles >= WARM_UP_CYCLES + WINDOWS);
        test_support::BoxRecorder boxes;

        std::vector<Station> stations(WINDOWS);
        for (Station& s : stations) {
            s.sim = std::make_unique<DevsimProcess>(QStringList{"--baud", "115200"});
            QVERIFY(s.sim->started());
            s.window = test_support::window_listing(s.sim->port_path(), &tracker_);
            s.window->show();
            QCOMPARE(test_support::port_list(*s.window)->count(), 1);
        }

        QElapsedTimer clock;
        clock.start();
        Figures warm_up;
        qint64 warm_up_ms = 0;
        int done = 0;
        while (done < cycles) {
            const int active = std::min(WINDOWS, cycles - done);

            for (int i = 0; i < active; ++i)
                test_support::connect_button(*stations[i].window)->click();
            // The load half a second after each connect is part of the cycle.
            for (int i = 0; i < active; ++i) {
                Station& s = stations[i];
                const QString connected = QStringLiteral("Connected to %1").arg(s.sim->port_path());
                const bool settled = QTest::qWaitFor(
                    [&] {
                        const QString now = s.status();
                        return !now.startsWith(QStringLiteral("Connecting to ")) && now != connected;
                    },
                    CYCLE_TIMEOUT_MS);
                QVERIFY2(settled, qPrintable(QStringLiteral("cycle %1: %2").arg(done + i + 1).arg(s.status())));
                QVERIFY2(s.status() == QStringLiteral("Configuration loaded successfully"),
                    qPrintable(QStringLiteral("cycle %1: %2").arg(done + i + 1).arg(s.status())));
                QCOMPARE(s.window->state().button_configs[0], s.saved_first_action);
                QCOMPARE(s.window->state().scroll_direction, s.saved_scroll);
            }
            for (int i = 0; i < active; ++i) {
                Station& s = stations[i];
                const int cycle = done + i + 1;
                s.saved_first_action = QStringLiteral("STR:cycle %1").arg(cycle);
                s.saved_scroll = cycle % 2 ? -1 : 1;
                s.window->set_preset(0, s.saved_first_action);
                test_support::scroll_box(*s.window)->setChecked(s.saved_scroll == -1);
                s.window->save_config();
                QCOMPARE(s.status(), QStringLiteral("Configuration saved successfully"));
                s.window->disconnect_serial();
                QCOMPARE(s.status(), QStringLiteral("Disconnected"));
            }
            // One "saved" box per save and nothing else; cleared so that the
            // record does not grow.
            QCOMPARE(boxes.boxes().size(), active);
            for (const message_box::Shown& box : boxes.boxes())
                QCOMPARE(box.title, QStringLiteral("Success"));
            boxes.clear();

            const int before = done;
            done += active;
            if (before < WARM_UP_CYCLES && done >= WARM_UP_CYCLES) {
                const std::optional<Figures> figures = measure();
                QVERIFY2(figures, "Qt's shared thread pool did not come to rest");
                warm_up = *figures;
                warm_up_ms = clock.elapsed();
                qInfo("after %d cycles (warm-up, %lld ms): %s", done, warm_up_ms, qPrintable(describe(warm_up)));
            } else if (done % 60 < WINDOWS && done < cycles) {
                const std::optional<Figures> figures = measure();
                QVERIFY2(figures, "Qt's shared thread pool did not come to rest");
                qInfo("after %d cycles: %s", done, qPrintable(describe(*figures)));
            }
        }
        const std::optional<Figures> measured_end = measure();
        QVERIFY2(measured_end, "Qt's shared thread pool did not come to rest");
        const Figures end = *measured_end;
        const qint64 total_ms = clock.elapsed();
        qInfo("after %d cycles (end, %lld ms; %.1f ms a cycle per window): %s", cycles, total_ms,
            double(total_ms) * WINDOWS / cycles, qPrintable(describe(end)));
        qInfo("growth from the warm-up: fds %+d, threads %+d, VmRSS %+lld KiB, heap %+lld KiB", end.fds - warm_up.fds,
            end.threads - warm_up.threads, end.rss_kib - warm_up.rss_kib, end.heap_kib - warm_up.heap_kib);

        // Every cycle put both of its requests on the wire.
        int requests = 0;
        for (Station& s : stations) {
            const QStringList received = s.sim->received();
            requests += int(received.size());
            QVERIFY(received.size() % 2 == 0);
            for (qsizetype k = 0; k < received.size(); k += 2) {
                QCOMPARE(received[k], QStringLiteral("GET_CONFIG"));
                QVERIFY2(received[k + 1].startsWith(QStringLiteral("SET_CONFIG Button1|STR:cycle ")),
                    qPrintable(received[k + 1]));
            }
        }
        QCOMPARE(requests, 2 * cycles);

        QVERIFY(warm_up.fds > 0 && warm_up.threads > 0 && warm_up.rss_kib > 0);
        QCOMPARE(end.fds, warm_up.fds);
        QVERIFY2(end.threads <= warm_up.threads + 1, qPrintable(describe(end)));
        QVERIFY2(end.heap_kib - warm_up.heap_kib < HEAP_GROWTH_LIMIT_KIB, qPrintable(describe(end)));
#ifndef ORVALIS_SOAK_SANITIZER
        QVERIFY2(end.rss_kib - warm_up.rss_kib < RSS_GROWTH_LIMIT_KIB, qPrintable(describe(end)));
#endif
    }
};

void TestSoak::unplug_and_return_while_work_is_under_way()
{
    QTemporaryDir store_dir;
    QVERIFY(store_dir.isValid());
    const QString store = store_dir.filePath(QStringLiteral("keyboard.cfg"));
    const auto plug_in = [&store] {
        auto sim = std::make_unique<DevsimProcess>(QStringList{"--baud", "115200", "--store", store, "--config",
            "Button1|ESC;Button2|Ctrl+c;Button3|;Button4|;SCROLL_DIR=1"});
        listed_keyboard = {keyboard_on(sim->port_path())};
        return sim;
    };
    set_system_port_source(list_the_keyboard);
    const auto restore = qScopeGuard([] { test_support::hide_system_ports(); });
    test_support::BoxRecorder boxes;

    auto sim = plug_in();
    QVERIFY(sim->started());
    auto window = std::make_unique<OrvalisWindow>(&tracker_);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    test_support::connect_button(*window)->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        test_support::status(*window), QStringLiteral("Configuration loaded successfully"), CYCLE_TIMEOUT_MS);
    KeyboardConfig keyboard_has = window->current_configuration();

    std::mt19937 random(20261229);
    int saves = 0;
    for (int cycle = 1; cycle <= UNPLUG_CYCLES; ++cycle) {
        const QString where = QStringLiteral("cycle %1").arg(cycle);
        // The work under way when the keyboard goes.
        enum class Work { None, Change, Capture } work = Work(random() % 3);
        const int row = int(random() % 4);
        const QString typed = QStringLiteral("typed %1").arg(cycle);
        if (work == Work::Change)
            window->set_preset(row, QStringLiteral("F%1").arg(cycle % 12 + 1));
        KeyboardConfig shown = window->current_configuration();
        if (work == Work::Capture) {
            window->start_capture_string(row);
            QTest::keyClicks(static_cast<QWidget*>(nullptr), typed);
            QCOMPARE(test_support::action_fields(*window)[row]->text(), typed);
        }
        const bool unsaved = window->has_unsaved_changes();

        // Unplugged, and back under a new name.
        listed_keyboard.clear();
        sim.reset();
        QTRY_COMPARE_WITH_TIMEOUT(test_support::status(*window), QStringLiteral("Device disconnected"), 5000);
        sim = plug_in();
        QVERIFY2(sim->started(), qPrintable(where));
        window->refresh_ports();
        const QString port = sim->port_path();
        const QString settled = unsaved || work == Work::Capture ? connection_life::baseline_status(port, true)
                                                                 : connection_life::reconnected_loaded_status(port);
        QVERIFY2(QTest::qWaitFor([&] { return test_support::status(*window) == settled; }, CYCLE_TIMEOUT_MS),
            qPrintable(where + QStringLiteral(": ") + test_support::status(*window)));
        // Only the load went to the keyboard that came back.
        QCOMPARE(sim->received(), QStringList{QStringLiteral("GET_CONFIG")});
        QCOMPARE(window->keyboard_configuration(), std::optional(keyboard_has));

        if (work == Work::Capture) {
            // The capture went on untouched, and ends as the user ends it.
            QVERIFY2(window->state().capture_mode, qPrintable(where));
            QCOMPARE(test_support::action_fields(*window)[row]->text(), typed);
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
            shown.actions[std::size_t(row)] = QStringLiteral("STR:") + typed;
        } else if (!unsaved) {
            shown = keyboard_has;
        }
        QCOMPARE(window->current_configuration(), shown);

        // Now and then the user saves: that, and only that, is sent.
        if (random() % 3 == 0) {
            window->save_config();
            QCOMPARE(test_support::status(*window), QStringLiteral("Configuration saved successfully"));
            QVERIFY(sim->wait_for_received(2));
            QVERIFY2(sim->received().at(1).startsWith(QStringLiteral("SET_CONFIG ")), qPrintable(where));
            keyboard_has = window->current_configuration();
            ++saves;
        }
    }
    // The saves' boxes and nothing else.
    QCOMPARE(boxes.boxes().size(), saves);
}

QTEST_MAIN(TestSoak)
#include "test_soak.moc"
