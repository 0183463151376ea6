// SPDX-License-Identifier: MIT
// The configuration exchange and the opening of a port, without a window,
// over real pseudo-terminals played by the simulator: each outcome, the
// bytes on the wire, the read time-outs and the pending-input rule.

#include "device/config_exchange.h"
#include "device/port_opening.h"
#include "support/config_fixtures.h"
#include "support/devsim_process.h"
#include "support/test_platform.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using test_support::make_config;

namespace {

// Returns an empty handle on failure, which callers check with QVERIFY; the warning keeps the
// reason, which the handle cannot carry.
DevicePortHandle open_port(const QString& path)
{
    const ConnectionResult opened = open_device_port(path);
    if (!opened.success())
        qWarning("could not open %s: %s", qPrintable(path), qPrintable(opened.message));
    return opened.port;
}

} // namespace

class TestConfigExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_and_save()
    {
        DevsimProcess sim(
            {"--baud", "0", "--config", "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1"});
        QVERIFY(sim.started());
        auto port = open_port(sim.port_path());
        QVERIFY(port);

        exchange::LoadOutcome loaded = exchange::load_config(*port);
        QVERIFY(std::holds_alternative<exchange::Loaded>(loaded));
        const protocol::ConfigReply& reply = std::get<exchange::Loaded>(loaded).reply;
        QCOMPARE(reply.config, make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1));
        QVERIFY(reply.scroll_reported);
        // Four buttons and SCROLL_DIR: the empty Button4 still counts as an entry.
        QCOMPARE(reply.entries.size(), 5);
        QCOMPARE(port->read_timeout_ms(), 1000);

        // The hook runs once, after the raise and before the line goes out.
        int hook_calls = 0;
        // The time-out is noted inside the hook because it is back at 1000 ms by the time
        // save_config returns.
        int timeout_in_hook = 0;
        // Contains an empty action and letters outside ASCII, so the write and the read back below
        // test both.
        const KeyboardConfig changed = make_config({"F5", "", "STR:Grüße", "Ctrl+Alt+X"}, 1);
        const exchange::SaveOutcome saved = exchange::save_config(*port, changed, [&] {
            ++hook_calls;
            timeout_in_hook = port->read_timeout_ms();
        });
        QVERIFY(std::holds_alternative<exchange::Acknowledged>(saved));
        QCOMPARE(hook_calls, 1);
        QCOMPARE(timeout_in_hook, 2000);
        QCOMPARE(port->read_timeout_ms(), 1000);
        QVERIFY(sim.wait_for_received(2));
        // The simulator shows bytes outside ASCII as escapes: ü is c3 bc and ß is c3 9f, so the
        // text goes out as UTF-8.
        QCOMPARE(sim.received(),
            (QStringList{"GET_CONFIG",
                "SET_CONFIG Button1|F5;Button2|;Button3|STR:Gr\\xc3\\xbc\\xc3\\x9f"
                "e;Button4|Ctrl+Alt+X;SCROLL_DIR=1"}));

        loaded = exchange::load_config(*port);
        QCOMPARE(std::get<exchange::Loaded>(loaded).reply.config, changed);
    }

    void reply_without_a_scroll_entry()
    {
        // "up" is not a number, so the entry counts as not reported, just as if it were absent,
        // and the direction falls back to 1.
        DevsimProcess sim({"--baud", "0", "--config", "Button2|X;SCROLL_DIR=up"});
        QVERIFY(sim.started());
        auto port = open_port(sim.port_path());
        QVERIFY(port);
        const exchange::LoadOutcome loaded = exchange::load_config(*port);
        const protocol::ConfigReply& reply = std::get<exchange::Loaded>(loaded).reply;
        QCOMPARE(reply.config, make_config({"", "X", "", ""}, 1));
        QVERIFY(!reply.scroll_reported);
    }

    void no_usable_reply_data()
    {
        QTest::addColumn<QStringList>("mode");
        // How long each exchange must at least wait.
        QTest::addColumn<int>("wait_ms");
        // Only silence has to use up the time-out, 2000 ms less some tolerance. The other two
        // modes send something at once that counts as no reply, so they have no minimum.
        QTest::newRow("silent") << QStringList{"--silent"} << 1900;
        QTest::newRow("white space only") << QStringList{"--whitespace"} << 0;
        QTest::newRow("invalid UTF-8 only") << QStringList{"--invalid-utf8"} << 0;
    }

    void no_usable_reply()
    {
        QFETCH(QStringList, mode);
        QFETCH(int, wait_ms);
        DevsimProcess sim(mode);
        QVERIFY(sim.started());
        auto port = open_port(sim.port_path());
        QVERIFY(port);

        QElapsedTimer timer;
        timer.start();
        QVERIFY(std::holds_alternative<exchange::NoReply>(exchange::load_config(*port)));
        // The upper bound leaves room for one time-out of 2000 ms but not for a second one after
        // it.
        QVERIFY2(timer.elapsed() >= wait_ms && timer.elapsed() < 2700,
            qPrintable(QStringLiteral("load took %1 ms").arg(timer.elapsed())));
        // No usable reply is not a port failure, so the time-out is lowered again and the same
        // port can serve the save that follows.
        QCOMPARE(port->read_timeout_ms(), 1000);

        timer.restart();
        QVERIFY(std::holds_alternative<exchange::NoAcknowledgement>(exchange::save_config(*port, KeyboardConfig{})));
        QVERIFY2(timer.elapsed() >= wait_ms && timer.elapsed() < 2700,
            qPrintable(QStringLiteral("save took %1 ms").arg(timer.elapsed())));
        QCOMPARE(port->read_timeout_ms(), 1000);
        // Silent or not, the keyboard got both requests.
        QVERIFY(sim.wait_for_received(2));
    }

    // A reply is read up to its line feed, however long, up to the bound
    // against a line that never ends; a line past the bound is taken as
    // nothing, not as its first part.
    void long_replies_data()
    {
        QTest::addColumn<qsizetype>("size"); // bytes before the line feed
        QTest::addColumn<bool>("taken");
        QTest::newRow("200 KB, past the 64 KiB of old") << qsizetype(200'000) << true;
        QTest::newRow("at the bound") << DevicePort::MAX_LINE_LENGTH << true;
        QTest::newRow("one byte past the bound") << DevicePort::MAX_LINE_LENGTH + 1 << false;
    }

    void long_replies()
    {
#ifdef Q_OS_WIN
        QSKIP("the simulator, on Linux's side, cannot read the test's files");
#endif
        QFETCH(qsizetype, size);
        QFETCH(bool, taken);
        const QByteArray head = "Button1|";
        const QByteArray tail = ";Button2|B;Button3|C;Button4|D;SCROLL_DIR=-1";
        const QByteArray line = head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
        QCOMPARE(line.size(), size);
        QTemporaryDir folder;
        QFile store(folder.filePath(QStringLiteral("store")));
        QVERIFY(store.open(QIODevice::WriteOnly) && store.write(line) == size);
        store.close();

        DevsimProcess sim({"--baud", "0", "--store", store.fileName()});
        QVERIFY(sim.started());
        auto port = open_port(sim.port_path());
        QVERIFY(port);
        const exchange::LoadOutcome loaded = exchange::load_config(*port);
        if (!taken) {
            QVERIFY(std::holds_alternative<exchange::ReplyTooLong>(loaded));
            QCOMPARE(exchange::load_failure_text(loaded),
                QStringLiteral("The reply ran past 1 MiB without a line feed; nothing of it was taken"));
            return;
        }
        QVERIFY(std::holds_alternative<exchange::Loaded>(loaded));
        const QString first = QString::fromLatin1(line.mid(head.size(), size - head.size() - tail.size()));
        QCOMPARE(std::get<exchange::Loaded>(loaded).reply.config, make_config({first, "B", "C", "D"}, -1));
    }

    // A line that never ends, sent faster than the time-out lets it run
    // out, ends at the bound.
    void endless_line_ends_at_the_bound()
    {
        DevsimProcess sim({"--stream", "--baud", "0"});
        QVERIFY(sim.started());
        auto port = open_port(sim.port_path());
        QVERIFY(port);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(std::holds_alternative<exchange::ReplyTooLong>(exchange::load_config(*port)));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QStringLiteral("load took %1 ms").arg(timer.elapsed())));
        QCOMPARE(port->read_timeout_ms(), 1000);
    }

    void stale_input_is_discarded()
    {
        // The keyboard sends a stale line at start and after every answer.
        DevsimProcess sim({"--stale", "--config", "Button1|REAL;SCROLL_DIR=1"});
        QVERIFY(sim.started());
        auto port = open_port(sim.port_path());
        QVERIFY(port);
        for (int round = 0; round < 3; ++round) {
            // Gives the stale line time to arrive before the exchange starts, as the rule covers
            // input that is already pending. The first round meets the line sent at start, the
            // later ones those sent after an answer.
            QTest::qWait(100);
            const exchange::LoadOutcome loaded = exchange::load_config(*port);
            QCOMPARE(std::get<exchange::Loaded>(loaded).reply.config.actions[0], QStringLiteral("REAL"));
        }
    }

    void port_failures()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        auto port = open_port(sim.port_path());
        QVERIFY(port);
        port->close();
        const exchange::LoadOutcome loaded = exchange::load_config(*port);
        // A closed port is told apart from a silent keyboard: the result is a failure with a text,
        // not NoReply.
        QVERIFY(std::holds_alternative<exchange::PortFailure>(loaded));
        QCOMPARE(std::get<exchange::PortFailure>(loaded).text, QStringLiteral("Port is not open"));
        const exchange::SaveOutcome saved = exchange::save_config(*port, KeyboardConfig{});
        QCOMPARE(std::get<exchange::PortFailure>(saved).text, QStringLiteral("Port is not open"));
        // Both calls failed before anything was sent.
        QVERIFY(sim.received().isEmpty());
    }

    // The keyboard goes away while the exchange waits for its reply. However
    // the system shows it, the wait ends within the read time-out and costs
    // next to no CPU (a line that reads empty at once is not asked in a
    // tight loop). Where the system reports the loss, the exchange fails,
    // and the port closes itself and says that the device went.
    void device_unplugged_mid_exchange()
    {
        DevsimProcess sim({"--close-mid"});
        QVERIFY(sim.started());
        auto port = open_port(sim.port_path());
        QVERIFY(port);
        // Connected before the exchange, since the port may report the loss while load_config is
        // still running.
        QSignalSpy lost(port.get(), &DevicePort::device_lost);
        const qint64 cpu_before = test_support::cpu_time_ms();
        QElapsedTimer timer;
        timer.start();
        const exchange::LoadOutcome loaded = exchange::load_config(*port);
        const qint64 elapsed = timer.elapsed();
        const qint64 cpu = test_support::cpu_time_ms() - cpu_before;
        qInfo("the exchange ended after %lld ms, with %lld ms of CPU", elapsed, cpu);
        QVERIFY2(elapsed < 2700, qPrintable(QString::number(elapsed)));
        // Waiting should cost hardly any CPU, whereas a loop that keeps asking a dead line would
        // use about as much CPU time as the wait lasts.
        QVERIFY2(cpu < 500, qPrintable(QString::number(cpu)));
        QVERIFY(sim.wait_for_finished());

        if (!test_support::hang_up_is_reported())
            QSKIP("this system shows a line whose far end has closed as a silent one");
        QVERIFY(std::holds_alternative<exchange::PortFailure>(loaded));
        QVERIFY(!std::get<exchange::PortFailure>(loaded).text.isEmpty());
        // A failure after the raise leaves the time-out raised.
        QCOMPARE(port->read_timeout_ms(), 2000);
        // Retries while running the event loop, because the signal may come only after load_config
        // has returned.
        QTRY_COMPARE(lost.size(), 1);
        QVERIFY(!port->is_open());
    }

    void opening_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("path that does not exist") << "missing";
        QTest::newRow("port held by another program") << "busy";
    }

    void opening()
    {
        QFETCH(QString, kind);
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        DevicePortHandle holder;
        QString path = test_support::missing_port();
        // These defaults describe the missing port; the busy row replaces the path, the kind of
        // failure and the text.
        ConnectionFailure failure = ConnectionFailure::PortError;
        QString expected = test_support::missing_port_message();
        if (kind == QLatin1String("busy")) {
            if (!test_support::open_ports_are_exclusive())
                QSKIP("this system lets a second open of a held port through");
            path = sim.port_path();
            // Kept in a variable of the whole slot, so the port stays held until the reset further
            // down.
            holder = open_port(path);
            QVERIFY(holder);
            failure = ConnectionFailure::Permission;
            expected = QStringLiteral("Permission denied: %1 is in use or requires admin rights").arg(path);
        }
        const ConnectionResult opened = open_device_port(path);
        QVERIFY(!opened.success() && !opened.port);
        QCOMPARE(opened.failure, failure);
        // No fixed wording is known here, so only the prefix is compared. It is 14 characters
        // long, and a larger size shows that a reason follows it.
        if (expected.isEmpty())
            QVERIFY2(opened.message.startsWith(QStringLiteral("Serial error: ")) && opened.message.size() > 14,
                qPrintable(opened.message));
        else
            QCOMPARE(opened.message, expected);

        // Lets go of the port, so that the second open shows the holder to have been the only
        // obstacle. For the missing port the handle is empty and this does nothing.
        holder.reset();
        if (kind == QLatin1String("busy")) {
            const ConnectionResult again = open_device_port(path);
            QVERIFY(again.success() && again.port->is_open());
            QCOMPARE(again.message, QStringLiteral("Connected to %1").arg(path));
            // The port object has to belong to the thread that asked for it, as Qt delivers an
            // object's events in its own thread.
            QCOMPARE(again.port->thread(), QThread::currentThread());
            QCOMPARE(again.port->read_timeout_ms(), 1000);
        }
    }

    // The line as the system itself has it set after the open: 115200 baud,
    // 8 data bits, no parity, one stop bit.
    void opened_line_is_115200_8n1()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        const DevicePortHandle port = open_port(sim.port_path());
        QVERIFY(port);
        // Asks the line itself, not the port object's own idea of its settings.
        QCOMPARE(test_support::line_settings(*port), QStringLiteral("115200 8N1"));
    }
};

// The waits in these tests run an event loop, which needs the QCoreApplication this main creates.
QTEST_GUILESS_MAIN(TestConfigExchange)
#include "test_config_exchange.moc"
