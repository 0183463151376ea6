// SPDX-License-Identifier: MIT
// The connection's rules as stories: each row feeds a sequence of events and
// reads back everything the window was told to do, in order.

#include "device/connection_life.h"

#include <QtTest>

using namespace connection_life;

// handovers_data passes event lists through a test data column, so the list type is declared to
// the meta-object system. The macro specialises a Qt template and has to stand at global scope,
// before the first use of the type.
Q_DECLARE_METATYPE(QList<connection_life::Event>)

namespace {

// Stories lose the keyboard on P1 and find it again on P2, so following it cannot rest on the
// port's name. Both are defined above the lists that copy them, since objects of one source file
// are initialised in order.
const QString P1 = QStringLiteral("/dev/ttyACM0");
const QString P2 = QStringLiteral("/dev/ttyACM1");

// Turns an action into one line of text, so a story's outcome can be written down and compared as
// a list of strings. What the rules depend on goes into the line: the port, the attempt number,
// the load's mode, the status.
QString describe(const Action& action)
{
    if (const auto* open = std::get_if<Open>(&action))
        return QStringLiteral("open ") + open->port;
    if (const auto* timer = std::get_if<StartLoadTimer>(&action))
        return QStringLiteral("load timer %1").arg(timer->attempt);
    if (const auto* load = std::get_if<Load>(&action))
        return load->mode == LoadMode::Replace ? QStringLiteral("load replacing") : QStringLiteral("load as baseline");
    if (std::holds_alternative<ShowConnected>(action))
        return QStringLiteral("connected");
    if (const auto* gone = std::get_if<ShowDisconnected>(&action))
        return QStringLiteral("disconnected: ") + gone->status;
    if (const auto* say = std::get_if<Say>(&action))
        return QStringLiteral("say: ") + say->status;
    if (std::holds_alternative<ShowOpenError>(action))
        return QStringLiteral("error box");
    if (std::holds_alternative<Relist>(action))
        return QStringLiteral("relist");
    if (std::holds_alternative<AskClose>(action))
        return QStringLiteral("ask close");
    if (std::holds_alternative<SaveForClose>(action))
        return QStringLiteral("save for close");
    // Whatever none of the branches above took reads as "accept close", so a new kind of action
    // needs its own branch before this line.
    return QStringLiteral("accept close");
}

// Builds the result of one port listing. An empty keyboard means that none was found;
// in_use_listed says whether the port in use is still there, and replaced that it went and came
// back under the same name. On a connection to P1, listed(P1, true, true) therefore gives
// "disconnected" and "open" in a single step.
PortsListed listed(
    std::optional<QString> keyboard, bool in_use_listed = true, bool replaced = false, bool plug_event = true)
{
    PortsListed event;
    // A return lost before it was read is not tried again on a listing without a plug event: after
    // that loss, listed(P2, false, false, false) gives nothing and the same call ending in true
    // gives "open". Otherwise a device that keeps dropping would be reopened on each listing.
    event.plug_event = plug_event;
    event.in_use_listed = in_use_listed;
    event.in_use_replaced = replaced;
    event.keyboard_port = std::move(keyboard);
    // True in every story; the one about another device says so through PortLost{false} instead.
    event.in_use_is_keyboard = true;
    return event;
}

struct Story {
    const char* name;
    QList<Event> events;
    QStringList actions;
    // Checked apart from the actions. Left out of a story, it demands that the window is still
    // open at the end.
    bool closed = false;
};

// The keyboard connected on P1 and read, as most stories begin.
const QList<Event> CONNECTED_AND_READ{
    ConnectPressed{P1}, Opened{P1, QStringLiteral("Connected to ") + P1}, LoadDue{1, false}, LoadFinished{true}};
// ConnectPressed gives the open, Opened the next three lines and LoadDue the load.
// LoadFinished{true} adds nothing here, while after an automatic return or a baseline load it adds
// a status. A story that appends events to the list above appends their actions to this one.
const QStringList CONNECTED_AND_READ_ACTIONS{
    "open " + P1, "connected", "say: Connected to " + P1, "load timer 1", "load replacing"};

// Several stories turn on the close question. While it is open, a keyboard that is found is not
// opened until Cancel, and a load that comes due is held back, to be made up for when the save is
// not acknowledged. Once the window has closed, later events give no action.
const QList<Story>& all_stories()
{
    // In "the keyboard comes back", PortLost{true} gives "disconnected" and "relist", the listing
    // without a keyboard nothing, listed(P2) the open, Opened the next three lines and LoadDue{2,
    // false} the replacing load. LoadDue carries the attempt that started the timer, then whether
    // something unsaved is shown: with {2, true} the same return loads as baseline. The timer of
    // attempt 1 still counts after DisconnectPressed, but no longer once a second ConnectPressed
    // has come.
    static const QList<Story> all{
        {"connect, then the load replaces what is shown", CONNECTED_AND_READ, CONNECTED_AND_READ_ACTIONS},
        {"a file opened, then Connect: the load only learns what the keyboard has",
            {ConnectPressed{P1}, Opened{P1, "Connected to " + P1}, LoadDue{1, true}, LoadFinished{true}},
            {"open " + P1, "connected", "say: Connected to " + P1, "load timer 1", "load as baseline",
                "say: " + baseline_status(P1, false)}},
        {"a capture under way when the load comes due is never touched",
            {ConnectPressed{P1}, Opened{P1, "Connected to " + P1}, CaptureStarted{}, LoadDue{1, false},
                LoadFinished{true}, CaptureEnded{}},
            {"open " + P1, "connected", "say: Connected to " + P1, "load timer 1", "load as baseline",
                "say: " + baseline_status(P1, false)}},
        {"disconnect before the load: the load says it is not connected",
            {ConnectPressed{P1}, Opened{P1, "Connected to " + P1}, DisconnectPressed{}, LoadDue{1, false}},
            {"open " + P1, "connected", "say: Connected to " + P1, "load timer 1", "disconnected: Disconnected",
                "load replacing"}},
        {"a late timer of an earlier attempt does nothing",
            {ConnectPressed{P1}, Opened{P1, "Connected to " + P1}, DisconnectPressed{}, ConnectPressed{P1},
                LoadDue{1, false}, Opened{P1, "Connected to " + P1}, LoadDue{2, false}},
            {"open " + P1, "connected", "say: Connected to " + P1, "load timer 1", "disconnected: Disconnected",
                "open " + P1, "connected", "say: Connected to " + P1, "load timer 2", "load replacing"}},
        {"a failed open says why in a box", {ConnectPressed{P1}, OpenFailed{"Serial error: Permission denied"}},
            {"open " + P1, "say: Serial error: Permission denied", "error box"}},
        {"unplug during an exchange: the keyboard is followed",
            {ConnectPressed{P1}, Opened{P1, "Connected to " + P1}, LoadDue{1, false}, LoadFinished{false},
                PortLost{true}},
            {"open " + P1, "connected", "say: Connected to " + P1, "load timer 1", "load replacing",
                "disconnected: Device disconnected", "relist"}},
        {"a device that is not the remembered keyboard is not followed",
            CONNECTED_AND_READ + QList<Event>{PortLost{false}, listed(P2)},
            CONNECTED_AND_READ_ACTIONS + QStringList{"disconnected: Device disconnected"}},
        {"the keyboard comes back: the load replaces when nothing is unsaved",
            CONNECTED_AND_READ
                + QList<Event>{PortLost{true}, listed(std::nullopt, false), listed(P2), Opened{P2, "Connected"},
                    LoadDue{2, false}, LoadFinished{true}},
            CONNECTED_AND_READ_ACTIONS
                + QStringList{"disconnected: Device disconnected", "relist", "open " + P2, "connected",
                    "say: " + reconnected_status(P2), "load timer 2", "load replacing",
                    "say: " + reconnected_loaded_status(P2)}},
        {"a preset chosen just after the return is kept",
            CONNECTED_AND_READ
                + QList<Event>{PortLost{true}, listed(P2), Opened{P2, "Connected"}, LoadDue{2, true},
                    LoadFinished{true}},
            CONNECTED_AND_READ_ACTIONS
                + QStringList{"disconnected: Device disconnected", "relist", "open " + P2, "connected",
                    "say: " + reconnected_status(P2), "load timer 2", "load as baseline",
                    "say: " + baseline_status(P2, true)}},
        {"the keyboard back during a String capture: the reply only learns what the keyboard has",
            CONNECTED_AND_READ
                + QList<Event>{PortLost{true}, CaptureStarted{}, listed(P2), Opened{P2, "Connected"}, LoadDue{2, false},
                    LoadFinished{true}, CaptureEnded{}},
            CONNECTED_AND_READ_ACTIONS
                + QStringList{"disconnected: Device disconnected", "relist", "open " + P2, "connected",
                    "say: " + reconnected_status(P2), "load timer 2", "load as baseline",
                    "say: " + baseline_status(P2, true)}},
        {"gone and back under another name within one listing", CONNECTED_AND_READ + QList<Event>{listed(P2, false)},
            CONNECTED_AND_READ_ACTIONS + QStringList{"disconnected: Device disconnected", "open " + P2}},
        {"gone and back under the same name within one listing",
            CONNECTED_AND_READ + QList<Event>{listed(P1, true, true)},
            CONNECTED_AND_READ_ACTIONS + QStringList{"disconnected: Device disconnected", "open " + P1}},
        {"a listing that still shows the port in use changes nothing", CONNECTED_AND_READ + QList<Event>{listed(P1)},
            CONNECTED_AND_READ_ACTIONS},
        {"a return that fails says why, with no box",
            CONNECTED_AND_READ + QList<Event>{listed(P2, false), OpenFailed{"Serial error: Permission denied"}},
            CONNECTED_AND_READ_ACTIONS
                + QStringList{"disconnected: Device disconnected", "open " + P2,
                    "say: Serial error: Permission denied"}},
        {"a return lost before it was read waits for the system's next plug event",
            CONNECTED_AND_READ
                + QList<Event>{listed(P2, false), Opened{P2, "Connected"}, PortLost{true},
                    listed(P2, false, false, false), listed(P2, false, false, true)},
            CONNECTED_AND_READ_ACTIONS
                + QStringList{"disconnected: Device disconnected", "open " + P2, "connected",
                    "say: " + reconnected_status(P2), "load timer 2", "disconnected: Device disconnected",
                    "open " + P2}},
        {"Disconnect stops following the keyboard",
            CONNECTED_AND_READ + QList<Event>{PortLost{true}, DisconnectPressed{}, listed(P2)},
            CONNECTED_AND_READ_ACTIONS
                + QStringList{"disconnected: Device disconnected", "relist", "disconnected: Disconnected"}},
        {"closing with nothing unsaved closes at once", CONNECTED_AND_READ + QList<Event>{CloseAsked{false}},
            CONNECTED_AND_READ_ACTIONS + QStringList{"accept close"}, true},
        {"the close question's Save closes once the keyboard acknowledges",
            {ConnectPressed{P1}, Opened{P1, "Connected to " + P1}, CloseAsked{true}, LoadDue{1, true},
                CloseAnswered{CloseAnswer::Save, true}, SaveFinished{true}},
            {"open " + P1, "connected", "say: Connected to " + P1, "load timer 1", "ask close", "save for close",
                "accept close"},
            true},
        {"a save for the close that is not acknowledged keeps the window; the missed load then learns the keyboard",
            {ConnectPressed{P1}, Opened{P1, "Connected to " + P1}, CloseAsked{true}, LoadDue{1, true},
                CloseAnswered{CloseAnswer::Save, true}, SaveFinished{false}},
            {"open " + P1, "connected", "say: Connected to " + P1, "load timer 1", "ask close", "save for close",
                "load as baseline"}},
        {"Discard closes; nothing arriving later is taken",
            CONNECTED_AND_READ
                + QList<Event>{CloseAsked{true}, CloseAnswered{CloseAnswer::Discard, true}, PortLost{true}, listed(P2),
                    LoadDue{1, false}},
            CONNECTED_AND_READ_ACTIONS + QStringList{"ask close", "accept close"}, true},
        {"the keyboard back while the close question is open: Cancel connects it then",
            CONNECTED_AND_READ
                + QList<Event>{PortLost{true}, CloseAsked{true}, listed(P2), CloseAnswered{CloseAnswer::Cancel, true}},
            CONNECTED_AND_READ_ACTIONS
                + QStringList{"disconnected: Device disconnected", "relist", "ask close", "open " + P2}},
        {"a failed open while the close question is open shows no box",
            {ConnectPressed{P1}, CloseAsked{true}, OpenFailed{"Serial error: No such file or directory"},
                CloseAnswered{CloseAnswer::Cancel, true}},
            {"open " + P1, "ask close", "say: Serial error: No such file or directory"}},
    };
    return all;
}

} // namespace

// Neither test opens a port, waits for a timer or shows a window: next takes a state and an event
// and returns the new state with the actions to carry out, and handover judges a state. The
// stories check the actions, the handovers the state that the events leave behind.
class TestConnectionLife : public QObject {
    Q_OBJECT

private slots:
    void stories_data()
    {
        QTest::addColumn<int>("story");
        for (int i = 0; i < all_stories().size(); ++i)
            QTest::newRow(all_stories()[i].name) << i;
    }

    void stories()
    {
        QFETCH(int, story);
        const Story& told = all_stories()[story];
        // Each row starts from a fresh state, so no story depends on another.
        State state;
        QStringList actions;
        for (const Event& event : told.events) {
            const Step step = next(state, event);
            // Without carrying the state over, each event would be judged as if it were the first.
            state = step.state;
            for (const Action& action : step.actions)
                actions.append(describe(action));
        }
        // The actions of all steps are in one list: a missing, extra or swapped action fails the
        // comparison, but the failure does not tell which event gave it.
        QCOMPARE(actions, told.actions);
        QCOMPARE(state.closed, told.closed);
    }

    void handovers_data();
    void handovers();
};

// A profile handed over by the switcher, after each story: applied only
// when it replaces nothing of the user's.
void TestConnectionLife::handovers_data()
{
    QTest::addColumn<QList<Event>>("events");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("dialog_open");
    // The decision travels as an int, so Handover needs no meta type; a failure then shows
    // numbers.
    QTest::addColumn<int>("decided");
    const auto row = [](const char* name, const QList<Event>& events, bool unsaved, bool dialog, Handover decided) {
        QTest::newRow(name) << events << unsaved << dialog << int(decided);
    };
    row("connected and read, nothing unsaved: applied", CONNECTED_AND_READ, false, false, Handover::Apply);
    row("changes the keyboard does not have: the switch waits", CONNECTED_AND_READ, true, false,
        Handover::WaitForChanges);
    // The capture is part of the state, set by an event, while unsaved changes and open dialogs
    // are facts the caller passes in.
    row("a capture under way: the switch waits", CONNECTED_AND_READ + QList<Event>{CaptureStarted{}}, false, false,
        Handover::WaitForCapture);
    row("the capture ended: applied", CONNECTED_AND_READ + QList<Event>{CaptureStarted{}, CaptureEnded{}}, false, false,
        Handover::Apply);
    // Both flags are set and the answer is WaitForChanges: unsaved changes come before an open
    // dialog. The next row sets only the dialog and gets WaitForDialog.
    row("the close question on screen: the switch waits", CONNECTED_AND_READ + QList<Event>{CloseAsked{true}}, true,
        true, Handover::WaitForChanges);
    row("a dialog open: the switch waits", CONNECTED_AND_READ, false, true, Handover::WaitForDialog);
    // With nothing unsaved, CloseAsked closes at once, so the state is already closed here and
    // waiting could not help.
    row("the window closed: refused", CONNECTED_AND_READ + QList<Event>{CloseAsked{false}}, false, false,
        Handover::Closed);
}

void TestConnectionLife::handovers()
{
    QFETCH(QList<Event>, events);
    QFETCH(bool, unsaved);
    QFETCH(bool, dialog_open);
    QFETCH(int, decided);
    State state;
    for (const Event& event : events)
        state = next(state, event).state;
    QCOMPARE(int(handover(state, unsaved, dialog_open)), decided);
}

QTEST_GUILESS_MAIN(TestConnectionLife)
#include "test_connection_life.moc"
