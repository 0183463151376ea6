// SPDX-License-Identifier: MIT
// Device faults that test_device_link does not reach: a keyboard that
// vanishes must cost no CPU afterwards (Qt 6.4 reports a vanished serial
// device again on every turn of the event loop unless the port is closed),
// and a keyboard unplugged in the middle of a save, or gone before one, must
// be reported once and leave the window usable.

#include "analytics/tracker.h"
#include "gui/keyboard_window.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/resource.h>

using message_box::Kind;
using test_support::status;

namespace {

constexpr int CONNECT_TIMEOUT_MS = 5000;
// How long the process is watched at rest after the device has gone, and the
// CPU time it may use meanwhile. A spinning event loop takes all of it.
constexpr int WATCH_MS = 1500;
constexpr qint64 CPU_LIMIT_MS = 150;

qint64 cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

class TestDeviceFaults : public QObject {
    Q_OBJECT

    AnalyticsTracker tracker_;

    std::unique_ptr<OrvalisWindow> make_window(const QString& port)
    {
        return test_support::window_listing(port, &tracker_);
    }

private Q_SLOTS:
    void initTestCase() { test_support::hide_system_ports(); }

    void vanished_device_costs_no_cpu_data()
    {
        // The status at rest: the loss itself, or the load that comes due
        // half a second after the connect and finds no device.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status_at_rest");
        QTest::newRow("gone while idle") << QStringLiteral("idle") << QStringLiteral("Device disconnected");
        QTest::newRow("unplugged during the load") << QStringLiteral("load") << QStringLiteral("Device disconnected");
        QTest::newRow("unplugged during a save")
            << QStringLiteral("save") << QStringLiteral("Error: Not connected to device");
    }

    void vanished_device_costs_no_cpu()
    {
        QFETCH(QString, how);
        QFETCH(QString, status_at_rest);
        const QStringList mode = how == QLatin1String("idle") ? QStringList{"--baud", "0"} : QStringList{"--close-mid"};
        auto sim = std::make_unique<DevsimProcess>(mode);
        QVERIFY(sim->started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim->port_path());
        test_support::connect_button(*window)->click();
        QTRY_VERIFY_WITH_TIMEOUT(window->state().serial_port, CONNECT_TIMEOUT_MS);

        if (how == QLatin1String("idle")) {
            QTRY_COMPARE_WITH_TIMEOUT(status(*window), QStringLiteral("Configuration loaded successfully"), 3000);
            sim.reset(); // the simulator ends: its side of the line is gone
        } else if (how == QLatin1String("load")) {
            // The failed load is reported in its box; the loss follows it.
            QTRY_COMPARE_WITH_TIMEOUT(status(*window), QStringLiteral("Device disconnected"), 3000);
            QCOMPARE(boxes.boxes().size(), 1);
            QVERIFY(boxes.boxes()[0].text.startsWith(QStringLiteral("Error loading config: ")));
        } else {
            // Saved before the load comes due: the save is the first request.
            window->save_config();
            QVERIFY2(status(*window).startsWith(QStringLiteral("Error saving config: ")), qPrintable(status(*window)));
        }

        // A plain event loop, as the program runs (QTest::qWait sleeps
        // between its rounds, which would hide a spinning loop).
        const qint64 cpu_before = cpu_ms();
        QEventLoop rest;
        QTimer::singleShot(WATCH_MS, &rest, &QEventLoop::quit);
        rest.exec();
        const qint64 cpu_used = cpu_ms() - cpu_before;
        qInfo("%s: %lld ms of CPU in %d ms at rest after the device went; status \"%s\"", qPrintable(how), cpu_used,
            WATCH_MS, qPrintable(status(*window)));
        QVERIFY2(cpu_used < CPU_LIMIT_MS, qPrintable(QString::number(cpu_used)));
        // The window says what happened and is ready to connect again.
        QCOMPARE(status(*window), status_at_rest);
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Connect"));
        QVERIFY(test_support::connect_button(*window)->isEnabled());
        QVERIFY(!window->state().serial_port);
    }

    // The keyboard is unplugged while it answers a save: one error, said once
    // (status line and box alike), and from then on the window says it is not
    // connected, also when the load that follows the connect comes due.
    void unplugged_during_a_save()
    {
        DevsimProcess sim({"--close-mid"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        window->set_preset(0, QStringLiteral("ESC"));
        test_support::connect_button(*window)->click();
        QTRY_VERIFY_WITH_TIMEOUT(window->state().serial_port, CONNECT_TIMEOUT_MS);

        window->save_config();
        const QString failure = status(*window);
        QVERIFY2(failure.startsWith(QStringLiteral("Error saving config: ")), qPrintable(failure));
        QVERIFY(failure.size() > QStringLiteral("Error saving config: ").size());
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Critical);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.boxes()[0].text, failure);
        QVERIFY(sim.wait_for_finished());
        QCOMPARE(sim.received(), QStringList{"SET_CONFIG Button1|ESC;Button2|;Button3|;Button4|;SCROLL_DIR=1"});
        QVERIFY(sim.report().contains(QStringLiteral("CLOSED")));

        // The load half a second after the connect finds the port closed.
        QTRY_COMPARE_WITH_TIMEOUT(status(*window), QStringLiteral("Error: Not connected to device"), 2000);
        QCOMPARE(boxes.boxes().size(), 1);
        window->save_config();
        QCOMPARE(status(*window), QStringLiteral("Error: Not connected to device"));
        QCOMPARE(boxes.boxes().size(), 2);
        QCOMPARE(boxes.boxes()[1].kind, Kind::Warning);
        QCOMPARE(boxes.boxes()[1].text, QStringLiteral("Not connected to any device. Please connect first."));

        window->disconnect_serial();
        QCOMPARE(status(*window), QStringLiteral("Disconnected"));
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Connect"));
        QVERIFY(!window->state().serial_port);
        QCOMPARE(boxes.boxes().size(), 2);
    }

    // Gone while idle, then a save: the save reports the loss (it may find the
    // port already closed, or fail on it), and never claims success.
    void save_after_the_device_went_while_idle()
    {
        auto sim = std::make_unique<DevsimProcess>(QStringList{"--baud", "0"});
        QVERIFY(sim->started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim->port_path());
        test_support::connect_button(*window)->click();
        QTRY_COMPARE_WITH_TIMEOUT(status(*window), QStringLiteral("Configuration loaded successfully"), 5000);
        sim.reset();
        QTest::qWait(300);

        window->save_config();
        const QString after = status(*window);
        QVERIFY2(after == QStringLiteral("Error: Not connected to device")
                || after.startsWith(QStringLiteral("Error saving config: ")),
            qPrintable(after));
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY(boxes.boxes()[0].kind != Kind::Information);
    }
};

QTEST_MAIN(TestDeviceFaults)
#include "test_device_faults.moc"
