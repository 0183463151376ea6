// SPDX-License-Identifier: MIT
#include "device/connection_life.h"

#include <utility>

namespace connection_life {

// Decides what the window should do as its port is opened, read, lost, found again or closed.
// next() copies the state, lets std::visit pick the rule for the event, and returns the new state
// with a list of actions. Nothing here touches a port or a window: the caller carries out the
// actions and passes the returned state in with the next event. An Open action is normally
// followed by Opened, LoadDue and LoadFinished.
QString baseline_status(const QString& port, bool by_return)
{
    return QStringLiteral("%1 to %2; the window's changes are not on the keyboard yet")
        .arg(by_return ? QStringLiteral("Reconnected") : QStringLiteral("Connected"), port);
}

QString reconnected_status(const QString& port)
{
    return QStringLiteral("Reconnected to %1").arg(port);
}

QString reconnected_loaded_status(const QString& port)
{
    return QStringLiteral("Reconnected to %1; configuration loaded successfully").arg(port);
}

namespace {

// Holds the work of a single event: the state being changed, and the actions in the order in which
// the rules asked for them.
struct Rules {
    State state;
    QList<Action> actions;

    void act(Action action) { actions.append(std::move(action)); }

    void say(const QString& status) { act(Say{status}); }

    void open(const QString& port, bool by_return)
    {
        state.phase = Phase::Opening;
        state.port = port;
        state.by_return = by_return;
        state.loaded = false;
        state.load_pending = false;
        state.load_missed = false;
        // The new number makes a load timer from an earlier connection recognisable as stale.
        ++state.attempt;
        act(Open{port});
    }

    // Opens the keyboard's port without being asked, if it was lost and is listed again. While
    // wait_for_plug is set, a plain listing is not enough, so a port that keeps failing is not
    // opened over and over.
    void follow_back(bool plug_event)
    {
        if (state.phase != Phase::Following || state.closing || state.closed || !state.keyboard_port)
            return;
        if (state.wait_for_plug && !plug_event)
            return;
        const QString port = *state.keyboard_port;
        open(port, true);
        // Tells OpenFailed that a listing without a plug event led to this attempt.
        state.return_from_relist = !plug_event;
    }

    void lose(bool is_keyboard)
    {
        // A return that is lost before it was read waits for the system to
        // tell of the next one.
        state.wait_for_plug = state.by_return && !state.loaded;
        // Only the keyboard is followed; after the loss of another device the window stays idle
        // until the user connects.
        state.phase = is_keyboard ? Phase::Following : Phase::Idle;
        act(ShowDisconnected{QStringLiteral("Device disconnected")});
    }

    void load(bool unsaved)
    {
        state.load_pending = false;
        state.load_missed = false;
        // Unsaved changes, or a capture running while connected, call for Baseline. The mode is
        // kept so that LoadFinished can choose its status text.
        state.load_mode
            = unsaved || (state.capturing && state.phase == Phase::Connected) ? LoadMode::Baseline : LoadMode::Replace;
        act(Load{state.load_mode});
    }

    // What was held back by the close question goes on once it is gone.
    void resume(bool unsaved)
    {
        state.closing = false;
        // Without this, the end of a later, ordinary save would be taken for the one that closes
        // the window.
        state.save_for_close = false;
        if (state.load_missed)
            load(state.phase == Phase::Connected && unsaved);
        else
            follow_back(false);
    }

    void operator()(const ConnectPressed& event)
    {
        if (state.closing || (state.phase != Phase::Idle && state.phase != Phase::Following))
            return;
        // The user's own request ends the wait for a plug event.
        state.wait_for_plug = false;
        state.return_from_relist = false;
        open(event.port, false);
    }

    void operator()(const DisconnectPressed&)
    {
        if (state.phase == Phase::Opening)
            return;
        // Idle rather than Following, so a keyboard the user let go is not opened again by the
        // next listing.
        state.phase = Phase::Idle;
        act(ShowDisconnected{QStringLiteral("Disconnected")});
    }

    void operator()(const Opened& event)
    {
        if (state.phase != Phase::Opening)
            return; // the window lets the port go
        state.phase = Phase::Connected;
        state.load_pending = true;
        state.return_from_relist = false;
        act(ShowConnected{});
        say(state.by_return ? reconnected_status(event.port) : event.message);
        act(StartLoadTimer{state.attempt});
    }

    void operator()(const OpenFailed& event)
    {
        if (state.phase != Phase::Opening)
            return;
        if (state.by_return) {
            // Nothing the user asked for: no box, and a listing of the
            // window's own that still showed a port on its way out leaves
            // "Device disconnected" standing.
            state.phase = Phase::Following;
            state.wait_for_plug = true;
            // The flag is cleared as it is tested, so it silences this one failure and no later
            // one.
            if (!std::exchange(state.return_from_relist, false))
                say(event.message);
            return;
        }
        state.phase = Phase::Idle;
        act(Say{event.message});
        if (!state.closing)
            act(ShowOpenError{});
    }

    void operator()(const LoadDue& event)
    {
        // If attempt 1 is lost and attempt 2 opened, the timer of attempt 1 still fires, but 1 is
        // not 2 and nothing is loaded.
        if (event.attempt != state.attempt || !state.load_pending || state.closed)
            return;
        if (state.closing) {
            // The close question holds the load back; resume makes up for it if the window stays
            // open.
            state.load_missed = true;
            return;
        }
        // Without the port, the load says that it is not connected.
        load(state.phase == Phase::Connected && event.unsaved);
    }

    void operator()(const LoadFinished& event)
    {
        // After a failed load, loaded stays false, so losing a port that was reopened by itself
        // makes the next return wait for a plug event.
        if (state.phase != Phase::Connected || !event.success)
            return;
        state.loaded = true;
        state.wait_for_plug = false;
        if (state.load_mode == LoadMode::Baseline)
            say(baseline_status(state.port, state.by_return));
        else if (state.by_return)
            say(reconnected_loaded_status(state.port));
    }

    void operator()(const PortsListed& event)
    {
        // Stored in every phase, because resume follows the keyboard back later without a listing
        // of its own.
        state.keyboard_port = event.keyboard_port;
        if (state.closed)
            return;
        if (state.phase == Phase::Connected && (!event.in_use_listed || event.in_use_replaced)) {
            // A quick return (gone and back within one listing, or another
            // device under the name) counts as gone, then back.
            lose(event.in_use_is_keyboard);
            // Undoes the wait that lose may have set, since this listing already shows the change.
            // With the keyboard moved from COM3 to COM5, one event gives ShowDisconnected and then
            // Open for COM5.
            state.wait_for_plug = false;
        }
        follow_back(event.plug_event);
    }

    void operator()(const PortLost& event)
    {
        if (state.phase != Phase::Connected || state.closed)
            return;
        lose(event.in_use_is_keyboard);
        // The system may list the keyboard again already (a port that comes
        // back under its old name, before anything was read from it).
        if (state.phase == Phase::Following && !state.closing && !state.wait_for_plug)
            act(Relist{});
    }

    void operator()(const CaptureStarted&) { state.capturing = true; }

    void operator()(const CaptureEnded&) { state.capturing = false; }

    void operator()(const CloseAsked& event)
    {
        if (state.closed) {
            act(AcceptClose{});
            return;
        }
        // A second request while the question stands does not ask again.
        if (state.closing)
            return;
        if (!event.unsaved) {
            state.closed = true;
            act(AcceptClose{});
            return;
        }
        state.closing = true;
        act(AskClose{});
    }

    void operator()(const CloseAnswered& event)
    {
        // During the save for closing, further answers are ignored; SaveFinished settles the
        // matter.
        if (!state.closing || state.save_for_close)
            return;
        switch (event.answer) {
        case CloseAnswer::Discard:
            state.closing = false;
            state.closed = true;
            act(AcceptClose{});
            return;
        case CloseAnswer::Save:
            // closing stays set, so connecting, following and loading remain held back until the
            // save ends.
            state.save_for_close = true;
            act(SaveForClose{});
            return;
        case CloseAnswer::Cancel:
            resume(event.unsaved);
            return;
        }
    }

    void operator()(const SaveFinished& event)
    {
        if (!state.save_for_close)
            return;
        if (event.acknowledged) {
            state.closing = false;
            state.save_for_close = false;
            state.closed = true;
            act(AcceptClose{});
            return;
        }
        // The save was not acknowledged, so the changes still count as unsaved and a missed load
        // on a connected port becomes a Baseline one.
        resume(true);
    }
};

} // namespace

Step next(const State& state, const Event& event)
{
    Rules rules{state, {}};
    std::visit(rules, event);
    return {rules.state, rules.actions};
}

// Names the first obstacle in this order: with a capture running and changes unsaved, the answer
// is WaitForCapture.
Handover handover(const State& state, bool unsaved, bool dialog_open)
{
    if (state.closed)
        return Handover::Closed;
    if (state.capturing)
        return Handover::WaitForCapture;
    if (unsaved)
        return Handover::WaitForChanges;
    if (dialog_open || state.closing)
        return Handover::WaitForDialog;
    return Handover::Apply;
}

} // namespace connection_life
