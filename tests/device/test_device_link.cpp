// SPDX-License-Identifier: MIT
// The window against the device simulator over a real pseudo-terminal:
// connecting, the load after connecting, load and save with the bytes on the
// wire, every failure the exchange reports, and closing.

#include "analytics/tracker.h"
#include "device/connection_life.h"
#include "device/port_findings.h"
#include "device/serial_connection_thread.h"
#include "gui/keyboard_window.h"
#include "support/build_paths.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSerialPort>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>

using message_box::Kind;
using test_support::status;

namespace {

// The limit for each of the two waits in connect_and_wait_for_load, not for both together. A
// silent device needs about 2.5 s after connecting, 500 ms of delay and the 2 s read time-out,
// which leaves room for a slow machine.
constexpr int CONNECT_AND_LOAD_MS = 5000;

// The threads of this process that run a connection attempt. Qt names a
// thread after its class, cut to the system's 15 characters; counting only
// those leaves out Qt's own pooled painting threads, which come and go.
int attempt_threads()
{
    // Linux shows one folder per thread here, named by its thread ID, with the thread's name in
    // the file comm.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // "SerialConnectio" is SerialConnectionThread cut to 15 characters. startsWith ignores the
        // line feed that ends comm. A thread that ends between the listing and the open cannot be
        // read and is not counted.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("SerialConnectio"))
            ++count;
    }
    return count;
}

// Whether this process holds a descriptor of the file at `path`.
bool has_open_descriptor(const QString& path)
{
    // The links under /proc/self/fd carry the resolved name of the file, so a `path` that is
    // itself a symbolic link has to be resolved before the comparison. The file must still exist:
    // canonicalFilePath gives an empty string otherwise.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // A pseudo-terminal is a character device, which QDir lists only with the System filter.
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    }
    return false;
}

} // namespace

// The windows get the tracker by pointer. It is a member and the windows are locals of the test
// functions, so it outlives each of them.
class TestDeviceLink : public QObject {
    Q_OBJECT

    AnalyticsTracker tracker;

    // A window whose port list holds `port` (and nothing of the system's).
    std::unique_ptr<OrvalisWindow> make_window(const QString& port)
    {
        // An empty `port` gives an empty list, which not_connected uses. Several paths go in one
        // string with ':' between them, in the order in which the list shows them.
        return test_support::window_listing(port, &tracker);
    }

    // Connects and waits for the load that follows 500 ms later.
    static bool connect_and_wait_for_load(OrvalisWindow& window, const QString& expected_status)
    {
        // The button has to read Connect at this point, since the same button disconnects an open
        // connection. The port taken is the one selected in the list, so a test that wants another
        // selects it before calling this.
        test_support::connect_button(window)->click();
        const QString connected = QStringLiteral("Connected to %1").arg(test_support::port_list(window)->currentText());
        // Waiting for the connected status first keeps an earlier load's status from being taken
        // for the new one. The text stays for the 500 ms before the load, long enough for the
        // polling to see it.
        if (!QTest::qWaitFor([&] { return status(window) == connected; }, CONNECT_AND_LOAD_MS))
            return false;
        return QTest::qWaitFor([&] { return status(window) == expected_status; }, CONNECT_AND_LOAD_MS);
    }

private Q_SLOTS:
    // QTest calls this once before the first test, so a real serial device on the machine cannot
    // add to the port counts compared below.
    void initTestCase() { test_support::hide_system_ports(); }

    void connect_load_save_and_load_again()
    {
        // The actions differ in form: a plain key, a combination, a text with a blank in it and an
        // empty one. SCROLL_DIR=-1 stands for the ticked box.
        DevsimProcess sim({"--config", "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());

        QCOMPARE(status(*window), QStringLiteral("Found 1 COM port(s)"));
        test_support::connect_button(*window)->click();
        // Compared before the event loop runs again. The click only starts the attempt, and its
        // outcome arrives later as an event, so this text and the disabled button can be checked
        // without a race.
        QCOMPARE(status(*window), QStringLiteral("Connecting to %1...").arg(sim.port_path()));
        QVERIFY(!test_support::connect_button(*window)->isEnabled());
        QTRY_COMPARE(status(*window), QStringLiteral("Connected to %1").arg(sim.port_path()));
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Disconnect"));
        QVERIFY(test_support::connect_button(*window)->isEnabled());
        QVERIFY(window->state().serial_port && window->state().serial_port->is_open());
        // The port is opened on the connection thread but used from here on by the window. A
        // QObject handles its events in the thread it belongs to, so it has to have been moved to
        // this one.
        QCOMPARE(window->state().serial_port->thread(), QThread::currentThread());

        // The load 500 ms after connecting.
        QElapsedTimer since_connect;
        // Starts when the test has noticed the connection, a little after the window's own delay
        // began. That is why the check below asks for 400 ms and not the full 500.
        since_connect.start();
        QTRY_COMPARE_WITH_TIMEOUT(status(*window), QStringLiteral("Configuration loaded successfully"), 3000);
        QVERIFY2(since_connect.elapsed() >= 400, "the load came before its 500 ms delay");
        // One request and no more: connecting itself sends nothing, and the load is not repeated.
        QCOMPARE(sim.received(), QStringList{"GET_CONFIG"});
        QCOMPARE(window->state().button_configs, (QStringList{"ESC", "Ctrl+c", "STR:Hi there", ""}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(test_support::action_fields(*window)[i]->text(), window->state().button_configs[i]);
        QVERIFY(test_support::scroll_box(*window)->isChecked());
        QCOMPARE(window->state().scroll_direction, -1);
        QVERIFY(boxes.boxes().isEmpty());
        // The exchange waits up to 2 s for its reply, longer than the port's own setting, and has
        // to put the 1000 ms back when it is done.
        QCOMPARE(window->state().serial_port->read_timeout_ms(), 1000);

        // Change and save: exact bytes on the wire.
        window->set_preset(3, QStringLiteral("F5"));
        test_support::scroll_box(*window)->setChecked(false);
        // Returns only after the acknowledgement or the time-out, so the status and the box can be
        // compared directly afterwards.
        window->save_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration saved successfully"));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Information);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Success"));
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Configuration saved successfully."));
        // The simulator is another process and its report may lag behind the window. The count
        // includes the GET_CONFIG of the first load, so 2 means that the save has arrived, at
        // index 1.
        QVERIFY(sim.wait_for_received(2));
        QCOMPARE(sim.received().at(1),
            QStringLiteral("SET_CONFIG Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|F5;SCROLL_DIR=1"));
        QCOMPARE(window->state().serial_port->read_timeout_ms(), 1000);

        // A fresh load reads back what was saved.
        window->show_configuration({}, std::nullopt);
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
        QCOMPARE(window->state().button_configs, (QStringList{"ESC", "Ctrl+c", "STR:Hi there", "F5"}));
        QVERIFY(!test_support::scroll_box(*window)->isChecked());

        window->disconnect_serial();
        QCOMPARE(status(*window), QStringLiteral("Disconnected"));
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Connect"));
        // The window gives up its handle on disconnecting. A handle left in the state would let
        // later loads and saves try a closed port.
        QVERIFY(!window->state().serial_port);
        // The button connects again.
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
    }

    void unicode_action_survives_the_round_trip()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        window->set_preset(0, QStringLiteral("STR:Grüße €"));
        window->save_config();
        QVERIFY(sim.wait_for_received(2));
        // The action goes out as UTF-8, and the simulator reports bytes beyond ASCII as \x
        // escapes: ü is c3 bc, ß is c3 9f and € is e2 82 ac. The blank and the letters within
        // ASCII appear as they are.
        QCOMPARE(sim.received().at(1),
            QStringLiteral("SET_CONFIG Button1|STR:Gr\\xc3\\xbc\\xc3\\x9f"
                           "e \\xe2\\x82\\xac;Button2|;Button3|;"
                           "Button4|;SCROLL_DIR=1"));
        window->load_config();
        // The same bytes come back in the reply and have to be decoded to the characters typed.
        QCOMPARE(window->state().button_configs[0], QStringLiteral("STR:Grüße €"));
    }

    void not_connected()
    {
        test_support::BoxRecorder boxes;
        // With no port in the list there is nothing to connect to, so both calls meet a window
        // without a connection.
        auto window = make_window(QString());
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Error: Not connected to device"));
        // A load without a connection tells so in the status line alone. The save below adds a
        // box, which makes it the first and only one recorded.
        QVERIFY(boxes.boxes().isEmpty());

        window->save_config();
        QCOMPARE(status(*window), QStringLiteral("Error: Not connected to device"));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Warning);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Not connected to any device. Please connect first."));
    }

    // Devices that answer with nothing usable: the exchange ends within the
    // 2-second read time-out and nothing of the configuration changes.
    void no_usable_reply_data()
    {
        // Holds the simulator's command-line options, which choose how it misbehaves.
        QTest::addColumn<QStringList>("mode");
        // How long a late answer to the previous request needs to arrive.
        QTest::addColumn<int>("settle_ms");
        QTest::newRow("silent") << QStringList{"--silent"} << 0;
        QTest::newRow("white space only") << QStringList{"--whitespace"} << 0;
        QTest::newRow("invalid UTF-8 only") << QStringList{"--invalid-utf8"} << 0;
        // The answer comes 600 ms after the 2000 ms time-out. Settling for 900 ms lets it arrive
        // before the next request, with 300 ms to spare.
        QTest::newRow("answer after the time-out") << QStringList{"--delay", "2600"} << 900;
    }

    void no_usable_reply()
    {
        QFETCH(QStringList, mode);
        QFETCH(int, settle_ms);
        DevsimProcess sim(mode);
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        // Values that no reply in this test contains, so any change made by a failed exchange
        // shows.
        window->show_configuration({"A", "B", "C", "D"}, std::nullopt);

        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Error: No response from device")));
        QVERIFY(boxes.boxes().isEmpty());

        // A late answer to the request before is discarded by the next exchange.
        QTest::qWait(settle_ms);
        QElapsedTimer timer;
        timer.start();
        window->load_config();
        // The load blocks until its time-out, so the time measured is the whole exchange. 2700 ms
        // allows for the 2 s and some slack, but not for another wait of 1 s on top.
        const qint64 load_ms = timer.elapsed();
        QCOMPARE(status(*window), QStringLiteral("Error: No response from device"));
        QVERIFY2(load_ms < 2700, qPrintable(QStringLiteral("load took %1 ms").arg(load_ms)));
        QCOMPARE(window->state().button_configs, (QStringList{"A", "B", "C", "D"}));
        QCOMPARE(test_support::action_fields(*window)[2]->text(), QStringLiteral("C"));
        // The time-out has to be put back on the failing path too, not only after a good reply.
        QCOMPARE(window->state().serial_port->read_timeout_ms(), 1000);

        // The load just made may still have its answer on the way. It has to arrive before the
        // save starts and discards old input, or the save could take it for its own
        // acknowledgement.
        QTest::qWait(settle_ms);
        timer.restart();
        window->save_config();
        const qint64 save_ms = timer.elapsed();
        QVERIFY2(save_ms < 2700, qPrintable(QStringLiteral("save took %1 ms").arg(save_ms)));
        QCOMPARE(status(*window), QStringLiteral("Error: No acknowledgement from device"));
        // The two loads before showed no box, so the one counted here belongs to the save.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Warning);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Warning"));
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("No acknowledgement received."));
        // The port is this program's alone (the simulator at its far end is
        // the device): nothing under "Show Details...".
        QCOMPARE(boxes.boxes()[0].details, QString());
        // A device that does not answer is still connected: the window keeps the port and leaves
        // it to the user to disconnect.
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Disconnect"));
    }

    // A second program has the port open without exclusive use, as a serial
    // monitor left open does, and the keyboard's acknowledgement does not
    // come: the Warning box keeps its text and names that program under
    // "Show Details...". A load without a reply still shows no box.
    void save_without_acknowledgement_names_a_program_sharing_the_port()
    {
        DevsimProcess sim({"--silent"});
        QVERIFY(sim.started());
        QProcess holder;
        // The option --shared makes the holder open the port without exclusive use, so the window
        // can still connect to it.
        holder.start(test_support::built_program("port_holder"), {QStringLiteral("--shared"), sim.port_path()});
        QVERIFY(holder.waitForReadyRead(5000));
        // The holder prints this line once it has the port. The window connects only afterwards,
        // so the port is surely shared during the whole exchange.
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
        // The holder ends when its standard input closes. A failed check returns from the function
        // at once, so a guard does this; declared after `holder`, it runs before the QProcess is
        // destroyed.
        const auto release_holder = qScopeGuard([&holder] {
            holder.closeWriteChannel();
            holder.waitForFinished(5000);
        });

        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        // The load after connecting has no reply either, yet it shows no box although the port is
        // shared.
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Error: No response from device")));
        QVERIFY(boxes.boxes().isEmpty());

        window->save_config();
        QCOMPARE(status(*window), QStringLiteral("Error: No acknowledgement from device"));
        QCOMPARE(boxes.boxes().size(), 1);
        const message_box::Shown box = boxes.boxes()[0];
        QCOMPARE(box.kind, Kind::Warning);
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.text, QStringLiteral("No acknowledgement received."));
        // The holder by its whole command line, as long as the build folder's
        // path makes it.
        const QString command
            = QStringList{test_support::built_program("port_holder"), QStringLiteral("--shared"), sim.port_path()}.join(
                u' ');
        // The expected details come from the same port_findings functions the program has, filled
        // with the holder's real process ID and command line, which differ from run to run.
        QCOMPARE(box.details,
            port_findings::render_shared(
                sim.port_path(), {port_findings::shared_with(sim.port_path(), holder.processId(), command)}));

        // Removes the save's box, so the empty list below speaks for this load alone.
        boxes.clear();
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Error: No response from device"));
        QVERIFY(boxes.boxes().isEmpty());
    }

    void late_but_in_time_reply_is_taken()
    {
        // 1200 ms lies between the port's own read time-out of 1000 ms and the exchange's 2 s. The
        // reply is therefore only taken if the longer time-out is in force during the exchange.
        DevsimProcess sim({"--delay", "1200", "--config", "Button2|X"});
        QVERIFY(sim.started());
        auto window = make_window(sim.port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        // The reply names Button2 only; the other three come out as empty strings and not as
        // missing entries.
        QCOMPARE(window->state().button_configs, (QStringList{"", "X", "", ""}));
    }

    void stale_input_is_discarded()
    {
        DevsimProcess sim({"--stale", "--config", "Button1|REAL;SCROLL_DIR=1"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        QCOMPARE(window->state().button_configs[0], QStringLiteral("REAL"));
        // Repeated because each round leaves a new unasked line waiting. The old input has to be
        // dropped before every request, not just once after connecting.
        for (int round = 0; round < 3; ++round) {
            QTest::qWait(100); // the device sends its stale line meanwhile
            window->load_config();
            QCOMPARE(window->state().button_configs[0], QStringLiteral("REAL"));
            QVERIFY(!test_support::scroll_box(*window)->isChecked());
        }
    }

    void endless_line_is_bounded_by_the_time_out()
    {
        // Without "--baud 0" the stream is slow enough to stay below the 1 MiB bound until the
        // time-out, so the time-out ends this line. The next test covers the bound.
        DevsimProcess sim({"--stream"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        QElapsedTimer timer;
        timer.start();
        window->load_config();
        // Bytes keep arriving all the time, so the limit has to count from the start of the
        // exchange. A time-out started anew with each byte would never end this load.
        QVERIFY2(timer.elapsed() < 2700, qPrintable(QStringLiteral("load took %1 ms").arg(timer.elapsed())));
        // What arrived until the time-out is read as the line. The time-out
        // falls anywhere in the repeated "Button1|A;": a line cut just after
        // the '|' ends with an empty action for Button 1, any other cut
        // leaves "A" as the last one.
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
        QVERIFY2(
            window->state().button_configs[0] == QStringLiteral("A") || window->state().button_configs[0].isEmpty(),
            qPrintable(window->state().button_configs[0]));
        // The stream names only Button 1, so the other three are empty wherever the cut falls.
        QCOMPARE(window->state().button_configs.mid(1), (QStringList{"", "", ""}));
    }

    // A line that runs past the bound, here one that never ends and comes
    // faster than any keyboard sends, is reported as cut and changes
    // nothing: the entries that arrived before the cut are not taken for
    // the keyboard's whole configuration.
    void reply_past_the_bound_changes_nothing()
    {
        // The first simulator supplies a configuration worth keeping, with the scroll box ticked.
        // The second one then sends the endless line to the same window.
        DevsimProcess keyboard({"--baud", "0", "--config", "Button1|KEEP;Button2|X;Button3|;Button4|Y;SCROLL_DIR=-1"});
        DevsimProcess streaming({"--stream", "--baud", "0"});
        QVERIFY(keyboard.started() && streaming.started());
        test_support::BoxRecorder boxes;
        auto window = test_support::window_listing(keyboard.port_path() + u':' + streaming.port_path(), &tracker);
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        test_support::connect_button(*window)->click();
        QCOMPARE(status(*window), QStringLiteral("Disconnected"));

        // The second path in the list is the streaming simulator. It has to be selected before
        // connecting, because connect_and_wait_for_load takes both the port and the expected
        // status from the selection.
        test_support::port_list(*window)->setCurrentIndex(1);
        const QString cut = QStringLiteral(
            "Error loading config: The reply ran past 1 MiB without a line feed; nothing of it was taken");
        QVERIFY(connect_and_wait_for_load(*window, cut));
        const QStringList kept{"KEEP", "X", "", "Y"};
        // These are still the first keyboard's values: neither disconnecting from it nor the cut
        // reply of the second has touched them.
        QCOMPARE(window->state().button_configs, kept);
        QVERIFY(test_support::scroll_box(*window)->isChecked());
        // Unlike a load without any reply, a reply that was cut is shown in a box as well, with
        // the same words as the status.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Critical);
        QCOMPARE(boxes.boxes()[0].text, cut);

        // A second load ends the same way, so what is left of the endless line is not taken for
        // the start of a fresh, shorter reply.
        window->load_config();
        QCOMPARE(status(*window), cut);
        QCOMPARE(window->state().button_configs, kept);
    }

    // A field shows every character of an action: what a save sends, and
    // what a load gives back.
    void long_action_is_shown_whole()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        // 40004 characters in all, more than the 32767 to which a QLineEdit is limited by default.
        // With that default the field would cut the action and the save would send the shortened
        // text.
        const QString action = QStringLiteral("STR:") + QString(40000, u'x');
        window->set_preset(0, action);
        QLineEdit* field = test_support::action_fields(*window)[0];
        QCOMPARE(field->text(), action);

        window->save_config();
        QVERIFY(sim.wait_for_received(2));
        QCOMPARE(sim.received().at(1),
            QStringLiteral("SET_CONFIG Button1|%1;Button2|;Button3|;Button4|;SCROLL_DIR=1").arg(action));
        // Puts something else into the field, so that the long text compared below has to come
        // from the device.
        window->set_preset(0, QStringLiteral("ESC"));
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
        QCOMPARE(field->text(), action);
    }

    void device_unplugged_mid_exchange()
    {
        DevsimProcess device({"--close-mid"});
        QVERIFY(device.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(device.port_path());
        // Connects by hand and not with connect_and_wait_for_load, because the status that follows
        // the broken load is not one fixed text.
        test_support::connect_button(*window)->click();
        QTRY_COMPARE(status(*window), QStringLiteral("Connected to %1").arg(device.port_path()));
        // Waits for any other status, which means that the load has begun and failed. The limit
        // covers the 500 ms delay and the 2 s time-out.
        QTRY_VERIFY_WITH_TIMEOUT(status(*window) != QStringLiteral("Connected to %1").arg(device.port_path()), 3000);
        QVERIFY(device.wait_for_finished());
        QVERIFY(device.report().contains(QStringLiteral("CLOSED")));
        // The failed load is reported, then the window says the device went.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Critical);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Error"));
        // Only the beginning is compared, since the rest depends on how the lost line shows itself
        // to the read.
        QVERIFY2(boxes.boxes()[0].text.startsWith(QStringLiteral("Error loading config: ")),
            qPrintable(boxes.boxes()[0].text));
        QTRY_COMPARE(status(*window), QStringLiteral("Device disconnected"));
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Connect"));

        // The window stays usable, and the gone device is not polled in a loop.
        QTest::qWait(200);
        // With the port gone, load, save and disconnect each have to return with a status of their
        // own and not touch the old port.
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Error: Not connected to device"));
        window->save_config();
        QCOMPARE(status(*window), QStringLiteral("Error: Not connected to device"));
        window->disconnect_serial();
        QCOMPARE(status(*window), QStringLiteral("Disconnected"));
    }

    // The keyboard unplugged while idle: the port closes itself, the window
    // goes back to Connect at once and says why, and the button connects
    // again (here to a port that is gone, reported as usual).
    void device_gone_while_idle()
    {
        // Held by pointer so that the simulator can be ended in the middle of the test while the
        // window lives on.
        auto device = std::make_unique<DevsimProcess>(QStringList{"--baud", "0"});
        QVERIFY(device->started());
        test_support::BoxRecorder boxes;
        auto window = make_window(device->port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        // Keeps a handle of its own. The window drops its one when the device goes, and the port
        // could not be asked for its state afterwards.
        const DevicePortHandle port = window->state().serial_port;
        device.reset(); // the simulator ends: its side of the line is gone
        QTRY_COMPARE(status(*window), QStringLiteral("Device disconnected"));
        QVERIFY(!port->is_open());
        QVERIFY(!window->state().serial_port);
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Connect"));
        // Nobody had asked anything of the device at that moment, so its going is told in the
        // status line and not in a box.
        QVERIFY(boxes.boxes().isEmpty());
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Error: Not connected to device"));
        test_support::connect_button(*window)->click();
        QTRY_VERIFY(test_support::connect_button(*window)->isEnabled());
        // The text after the prefix is left open, because it depends on what the system says about
        // the vanished path.
        QVERIFY2(status(*window).startsWith(QStringLiteral("Serial error: ")), qPrintable(status(*window)));
    }

    void scroll_value_from_the_device_data()
    {
        QTest::addColumn<int>("received");
        QTest::addColumn<bool>("ticked_before");
        QTest::addColumn<bool>("ticked_after");
        QTest::addColumn<int>("direction_after");
        // Each value is loaded over an unticked and a ticked box, because the outcome can depend
        // on the box's state before. -1 ticks the box and 1 unticks it, whatever it showed.
        QTest::newRow("-1, unticked") << -1 << false << true << -1;
        QTest::newRow("-1, ticked") << -1 << true << true << -1;
        QTest::newRow("1, unticked") << 1 << false << false << 1;
        QTest::newRow("1, ticked") << 1 << true << false << 1;
        // A value other than 1 and -1 shows as an unticked box. If the box was unticked before,
        // the 5 is kept as received; if the load has to untick it, the direction ends as 1, as the
        // next row expects.
        QTest::newRow("5, unticked") << 5 << false << false << 5;
        QTest::newRow("5, ticked") << 5 << true << false << 1;
    }

    void scroll_value_from_the_device()
    {
        QFETCH(int, received);
        QFETCH(bool, ticked_before);
        QFETCH(bool, ticked_after);
        QFETCH(int, direction_after);

        DevsimProcess sim({"--baud", "0", "--config", QStringLiteral("SCROLL_DIR=%1").arg(received)});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        // Does not use connect_and_wait_for_load: the box has to be set after the connection and
        // before the load that follows 500 ms later.
        test_support::connect_button(*window)->click();
        QTRY_VERIFY(window->state().serial_port);
        test_support::scroll_box(*window)->setChecked(ticked_before);
        // A box ticked by hand is a change the load after connecting keeps;
        // Load from KB replaces it.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.received().isEmpty() && window->keyboard_configuration(), 3000);
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
        QCOMPARE(test_support::scroll_box(*window)->isChecked(), ticked_after);
        QCOMPARE(window->state().scroll_direction, direction_after);

        window->save_config();
        // Three requests by now: the load after connecting, the load just made and the save. The
        // save is therefore at index 2.
        QVERIFY(sim.wait_for_received(3));
        // What is sent is the stored direction and not a value worked out from the box, so an
        // untouched 5 goes back to the device as 5.
        QCOMPARE(sim.received().at(2),
            QStringLiteral("SET_CONFIG Button1|;Button2|;Button3|;Button4|;SCROLL_DIR=%1").arg(direction_after));
    }

    void reply_without_entries_clears_the_buttons()
    {
        DevsimProcess sim({"--baud", "0", "--config", "OK"});
        QVERIFY(sim.started());
        auto window = make_window(sim.port_path());
        window->show_configuration({"A", "B", "C", "D"}, std::nullopt);
        // Ticked by hand before connecting, which makes the window's contents a change of the
        // user's.
        test_support::scroll_box(*window)->setChecked(true);
        // The load after connecting keeps such a change and therefore ends with the text of
        // baseline_status, not with the usual success. The explicit load below is the one that
        // replaces the fields.
        QVERIFY(connect_and_wait_for_load(*window, connection_life::baseline_status(sim.port_path(), false)));
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
        // "OK" is a complete line without a single entry. That counts as a good reply, and buttons
        // it does not name become empty.
        QCOMPARE(window->state().button_configs, QStringList(4, QString()));
        for (QLineEdit* entry : test_support::action_fields(*window))
            QVERIFY(entry->text().isEmpty());
        // The scroll direction is treated differently from the buttons: a reply without SCROLL_DIR
        // leaves the box and the stored value as they were.
        QVERIFY(test_support::scroll_box(*window)->isChecked());
        QCOMPARE(window->state().scroll_direction, -1);
    }

    void error_line_counts_as_acknowledgement()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        // Any reply line is an acknowledgement, even the device's complaint.
        window->state().serial_port->write_bytes("BOGUS\n");
        QTest::qWait(50);
        window->save_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration saved successfully"));
    }

    void disconnect_before_the_load()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = make_window(sim.port_path());
        test_support::connect_button(*window)->click();
        // The text changes as soon as the port is open, so the second click falls into the 500 ms
        // before the load.
        QTRY_COMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Disconnect"));
        test_support::connect_button(*window)->click();
        QCOMPARE(status(*window), QStringLiteral("Disconnected"));
        // The delayed load still runs after the disconnect. It finds no port and ends with this
        // status, so the test waits for it to be sure that the load had its turn before the checks
        // below.
        QTRY_COMPARE_WITH_TIMEOUT(status(*window), QStringLiteral("Error: Not connected to device"), 2000);
        QVERIFY(boxes.boxes().isEmpty());
        // No request may reach the device once the user has disconnected, not even the one planned
        // while it was connected.
        QVERIFY(sim.received().isEmpty());
    }

    void refresh_while_connected_keeps_the_connection()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        auto window = make_window(sim.port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        // The connected port is still in the new listing, beside a second path. The refresh
        // replaces the list and the status but has to leave the button and the open port alone.
        test_support::refresh_ports_listing(*window, sim.port_path() + QStringLiteral(":/tmp/elsewhere"));
        QCOMPARE(status(*window), QStringLiteral("Found 2 COM port(s)"));
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Disconnect"));
        QVERIFY(window->state().serial_port->is_open());
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
    }

    void failures_to_open_data()
    {
        // Only names the case; the path and the expected message are worked out in the test,
        // because a simulator's path is known only once it runs.
        QTest::addColumn<QString>("kind");
        QTest::newRow("path that does not exist") << "missing";
        QTest::newRow("port held by another program") << "busy";
    }

    void failures_to_open()
    {
        QFETCH(QString, kind);
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        std::unique_ptr<DevicePort> holder;
        QString port = QStringLiteral("/nonexistent/ttyORVALIS");
        QString expected_message = QStringLiteral("Serial error: No such file or directory");
        if (kind == QLatin1String("busy")) {
            port = sim.port_path();
            // A second DevicePort plays the other program: while it has the port open, the
            // window's attempt is refused. In the case "missing" the pointer stays null.
            holder = std::make_unique<DevicePort>(port);
            QVERIFY(holder->open());
            expected_message = QStringLiteral("Permission denied: %1 is in use or requires admin rights").arg(port);
        }
        test_support::BoxRecorder boxes;
        auto window = make_window(port);
        test_support::connect_button(*window)->click();
        // The button is disabled during the attempt and enabled at its end, so this also waits for
        // attempts that fail.
        QTRY_VERIFY(test_support::connect_button(*window)->isEnabled());
        QCOMPARE(status(*window), expected_message);
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Connect"));
        QVERIFY(!window->state().serial_port);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Warning);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Connection Error"));
        // A refused port gets the list of solutions after the message. For a path that does not
        // exist, the box repeats the status and nothing more.
        if (kind == QLatin1String("busy")) {
            QCOMPARE(boxes.boxes()[0].text,
                expected_message
                    + QStringLiteral("\n\nSolutions:\n"
                                     "\u2022 Close other applications using this port\n"
                                     "\u2022 Run application as Administrator\n"
                                     "\u2022 Try a different COM port\n"
                                     "\u2022 Check if device is properly connected"));
        } else {
            QCOMPARE(boxes.boxes()[0].text, expected_message);
        }
        // A retry starts a new attempt at once.
        holder.reset();
        boxes.clear();
        test_support::connect_button(*window)->click();
        // Whether this attempt succeeds is left open, as the busy port is free by now and the
        // missing one still missing. The test only asks that it starts at once and comes to an
        // end.
        QCOMPARE(status(*window), QStringLiteral("Connecting to %1...").arg(port));
        QTRY_VERIFY(test_support::connect_button(*window)->isEnabled());
    }

    // Checks connection_failure by itself, without a window or a device: which kind an error
    // becomes, the message made from it, and whether the advice belongs to it.
    void failure_kinds_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ConnectionFailure>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("advice");
        // For a refused port the system's text is replaced by a message that names the port. The
        // other rows keep the text and put a prefix before it.
        QTest::newRow("busy") << int(PortOpenError::Refused) << "Device or resource busy"
                              << ConnectionFailure::Permission
                              << "Permission denied: COM9 is in use or requires admin rights" << true;
        QTest::newRow("missing") << int(PortOpenError::Missing) << "No such file or directory"
                                 << ConnectionFailure::PortError << "Serial error: No such file or directory" << false;
        // The advice goes by the text too, whatever the kind.
        QTest::newRow("port error naming a refused permission")
            << int(PortOpenError::Failed) << "Permission denied" << ConnectionFailure::PortError
            << "Serial error: Permission denied" << true;
        // An error of no known sort gets the prefix "Connection failed: ", and the advice stays
        // away because nothing in the text speaks of a permission.
        QTest::newRow("other") << int(PortOpenError::Unknown) << "odd" << ConnectionFailure::Other
                               << "Connection failed: odd" << false;
    }

    void failure_kinds()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(ConnectionFailure, kind);
        QFETCH(QString, message);
        QFETCH(bool, advice);
        const ConnectionResult result = connection_failure("COM9", PortOpenError(error), text);
        QCOMPARE(result.failure, kind);
        QCOMPARE(result.message, message);
        QCOMPARE(result.wants_access_advice(), advice);
        // A failure carries no port, so whoever receives the result has nothing to close.
        QVERIFY(!result.success());
        QVERIFY(!result.port);
    }

    // The box keeps its texts and adds why the port would not open under
    // "Show Details...": here another program holds the port, then the path
    // does not exist.
    void connection_error_box_carries_the_diagnosis()
    {
        // A bare pseudo-terminal is enough, since the port is never opened successfully by the
        // window and nothing has to answer. O_CLOEXEC keeps the master from being inherited by
        // port_holder, and O_NOCTTY keeps it from becoming this process's controlling terminal.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        const auto close_master = qScopeGuard([master] { ::close(master); });
        // Both calls have to succeed before the other end of the pair can be opened by name.
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString pty = QString::fromLocal8Bit(::ptsname(master));
        QProcess holder;
        // Without --shared the holder takes the port for itself, which is what makes the window's
        // attempt fail.
        holder.start(test_support::built_program("port_holder"), {pty});
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));

        test_support::BoxRecorder boxes;
        // Two entries: the held terminal is selected first, and the path that does not exist is
        // chosen further down by its index.
        auto window = make_window(pty + QStringLiteral(":/nonexistent/ttyORVALIS"));
        test_support::connect_button(*window)->click();
        QTRY_VERIFY(test_support::connect_button(*window)->isEnabled());
        QCOMPARE(boxes.boxes().size(), 1);
        const message_box::Shown held = boxes.boxes()[0];
        QCOMPARE(held.title, QStringLiteral("Connection Error"));
        QCOMPARE(held.text,
            QStringLiteral("Permission denied: %1 is in use or requires admin rights\n\nSolutions:\n"
                           "\u2022 Close other applications using this port\n"
                           "\u2022 Run application as Administrator\n"
                           "\u2022 Try a different COM port\n"
                           "\u2022 Check if device is properly connected")
                .arg(pty));
        const QString command = test_support::built_program("port_holder") + u' ' + pty;
        // Compares only the beginning, so text that follows the finding about the holder does not
        // fail the test.
        QVERIFY2(held.details.startsWith(
                     port_findings::render(pty, {port_findings::held_by(pty, holder.processId(), command)})),
            qPrintable(held.details));
        // Closing its input ends the holder. The second half no longer needs it, as it connects to
        // the other path.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));

        boxes.clear();
        test_support::port_list(*window)->setCurrentIndex(1);
        test_support::connect_button(*window)->click();
        QTRY_VERIFY(test_support::connect_button(*window)->isEnabled());
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Serial error: No such file or directory"));
        // Here the whole text is compared: a path that does not exist leaves this one finding and
        // nothing after it.
        QCOMPARE(boxes.boxes()[0].details,
            QStringLiteral("Why /nonexistent/ttyORVALIS will not open:\n"
                           "- /nonexistent/ttyORVALIS does not exist: the device is unplugged, or the name is "
                           "wrong."));
    }

    void closing_while_connected_closes_the_port()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        auto window = make_window(sim.port_path());
        window->show();
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        // A handle of the test's own, so that the port can still be asked after the window has
        // closed.
        const DevicePortHandle port = window->state().serial_port;
        window->close();
        // Checked without waiting: the port has to be closed by the time close() returns, not by
        // some later event.
        QVERIFY(!port->is_open());
        // Closing the window does not go through the steps of the Disconnect button, which would
        // have left "Disconnected" here.
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
    }

    // The window going while an attempt is still opening its port: the
    // attempt ends with the window, and the port it opened is closed, so no
    // work of ours is left to run past the end of the program.
    void closing_during_an_attempt()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        // The attempt is held before its open until the window is closing,
        // so that it is surely under way then; from there it has nearly all
        // of the window's wait to finish, even on a slow, loaded machine.
        static std::atomic<bool> held;
        // Both are static so that the hook can use them without capturing anything, and they stay
        // valid for as long as the attempt's thread may look at them.
        static QSemaphore release;
        held = false;
        // Runs on the attempt's thread. `held` tells the test that the attempt has come this far,
        // and acquire() stops it there. The 50 ms after the release put the open into the time in
        // which the window is being destroyed.
        SerialConnectionThread::set_before_open_hook([] {
            held = true;
            release.acquire();
            QThread::msleep(50);
        });
        // Runs on a failed check too. A hook left in place would hold the attempts of the tests
        // that follow.
        const auto hook_reset = qScopeGuard([] { SerialConnectionThread::set_before_open_hook(nullptr); });
        // Makes sure that no attempt of an earlier test is still running, or the counts below
        // would include it.
        QCOMPARE(attempt_threads(), 0);
        auto window = make_window(sim.port_path());
        window->show();
        test_support::connect_button(*window)->click();
        QTRY_VERIFY(held.load());
        QCOMPARE(attempt_threads(), 1);
        window->close();
        // Only after close(), so the attempt is still held while the window handles its closing
        // and goes on to open the port afterwards.
        release.release();
        // The destructor has to wait for the thread. The count right below leaves no time for a
        // thread that ends by itself a little later.
        window.reset();
        QCOMPARE(attempt_threads(), 0);
        // The attempt did open the port, and with the window gone nobody is left to receive it, so
        // the attempt's end has to close it.
        QVERIFY(!has_open_descriptor(sim.port_path()));
        // Delivers whatever the attempt may have left in the event queue, so that a late result
        // would show up as a box here.
        QCoreApplication::processEvents();
        QVERIFY(boxes.boxes().isEmpty());
    }

    // Toggling between Connect and Disconnect leaves every other
    // connection of the button alone (here a spy's, as an accessibility
    // bridge or a test would make).
    void the_connect_button_keeps_other_connections()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        auto window = make_window(sim.port_path());
        QSignalSpy clicks(test_support::connect_button(*window), &QPushButton::clicked);
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        test_support::connect_button(*window)->click();
        QCOMPARE(status(*window), QStringLiteral("Disconnected"));
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        // One click each for connecting, disconnecting and connecting again. If the toggle cut all
        // connections of the button, the spy would miss the later ones.
        QCOMPARE(clicks.count(), 3);
    }

    // Qt reports ResourceError for a read that found nothing to read
    // (EAGAIN) as well as for a lost line: the spurious kind leaves a healthy
    // port open and working.
    void spurious_wake_up_keeps_the_port()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        auto window = make_window(sim.port_path());
        QVERIFY(connect_and_wait_for_load(*window, QStringLiteral("Configuration loaded successfully")));
        const DevicePortHandle port = window->state().serial_port;
        // The QSerialPort is a child object of the DevicePort, so the test can reach it without an
        // access function of the port.
        QSerialPort* const serial = port->findChild<QSerialPort*>();
        QVERIFY(serial);
        // Emits the signal by hand while the line is in order. The port has to find out for itself
        // whether the device is gone and not go by the error code alone.
        Q_EMIT serial->errorOccurred(QSerialPort::ResourceError);
        // Runs the event loop for a moment, so that a closing put off to a later event would have
        // happened before the check.
        QTest::qWait(50);
        QVERIFY(port->is_open());
        QCOMPARE(test_support::connect_button(*window)->text(), QStringLiteral("Disconnect"));
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
    }
};

// The tests use widgets and therefore need a full QApplication, which this macro creates in a
// build with Qt Widgets.
QTEST_MAIN(TestDeviceLink)
#include "test_device_link.moc"
