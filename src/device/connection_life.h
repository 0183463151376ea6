// SPDX-License-Identifier: MIT
#pragma once

// The life of the window's connection to the keyboard as one set of rules:
// when to open a port, when to read the keyboard and what the reading may
// do to what the window shows, when to follow the remembered keyboard back,
// and what the status line says about it. Plain values only: the window
// feeds in what happened and carries out what comes back, so that every
// rule is a row of a table test, with no window, port or timer.
//
// Two promises hold the rules together:
// - the automatic load after a connection never replaces work the keyboard
//   does not have (unsaved changes, a capture under way): the reply is then
//   read only as what the keyboard has;
// - once the close question is on screen, nothing new starts on the wire.

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace connection_life {

enum class Phase {
    Idle, // no port, nothing to follow
    Following, // no port; the remembered keyboard went away and is connected again when it comes back
    Opening, // an attempt is under way
    Connected,
};

// How a load's reply reaches the window.
enum class LoadMode {
    Replace, // the window shows the keyboard's configuration
    Baseline, // the window keeps what it shows; the reply says only what the keyboard has
};

enum class CloseAnswer { Save, Discard, Cancel };

struct State {
    Phase phase = Phase::Idle;
    QString port; // the port being opened or in use
    bool by_return = false; // the attempt or connection came from the keyboard's return
    int attempt = 0; // numbers each attempt, so that a late timer of an earlier one is told apart
    bool load_pending = false; // the load after connecting has not run
    bool load_missed = false; // it came due while the close question was open
    LoadMode load_mode = LoadMode::Replace; // of the load under way
    bool loaded = false; // a load read this connection's keyboard
    bool capturing = false;
    // The close question is on screen, or its Save is waiting for the keyboard.
    bool closing = false;
    bool save_for_close = false;
    bool closed = false;
    // Where the remembered keyboard was last listed, if it was.
    std::optional<QString> keyboard_port;
    // After a return that was lost before it was read, the next return waits
    // for a plug event, so that a port that opens and is lost at once is not
    // opened in a loop.
    bool wait_for_plug = false;
    bool return_from_relist = false; // the attempt under way came from the window's own listing
};

// What happened. Facts of the window that a rule needs (unsaved changes)
// come with the event they matter for.
struct ConnectPressed {
    QString port;
};
struct DisconnectPressed { };
struct Opened {
    QString port;
    QString message; // the worker's own status text
};
struct OpenFailed {
    QString message;
};
struct LoadDue {
    int attempt = 0;
    bool unsaved = false;
};
struct LoadFinished {
    bool success = false; // the keyboard gave its configuration
};
// The ports were listed again.
struct PortsListed {
    bool plug_event = true; // false for a listing the window made itself
    bool in_use_listed = false; // the port in use is still listed under its name
    // The port in use went and came back since the last listing, or its name
    // now belongs to another device.
    bool in_use_replaced = false;
    std::optional<QString> keyboard_port; // where the remembered keyboard is listed
    bool in_use_is_keyboard = false; // the port in use is the remembered keyboard's
};
struct PortLost {
    bool in_use_is_keyboard = false;
};
struct CaptureStarted { };
struct CaptureEnded { };
struct CloseAsked {
    bool unsaved = false;
};
struct CloseAnswered {
    CloseAnswer answer = CloseAnswer::Cancel;
    bool unsaved = false;
};
struct SaveFinished {
    bool acknowledged = false;
};

using Event = std::variant<ConnectPressed, DisconnectPressed, Opened, OpenFailed, LoadDue, LoadFinished, PortsListed,
    PortLost, CaptureStarted, CaptureEnded, CloseAsked, CloseAnswered, SaveFinished>;

// What the window does next, in this order.
struct Open {
    QString port;
};
struct StartLoadTimer {
    int attempt = 0;
};
struct Load {
    LoadMode mode = LoadMode::Replace;
};
struct ShowConnected { }; // the port is the window's; the button reads "Disconnect"
struct ShowDisconnected {
    QString status;
}; // the port is let go; the button reads "Connect"
struct Say {
    QString status;
};
struct ShowOpenError { }; // the Connection Error box for the worker's result
struct Relist { }; // list the ports now and report them (plug_event false)
struct AskClose { }; // the close question
struct SaveForClose { }; // Save to KB with no box on success
struct AcceptClose { }; // close the port and let the window go

using Action = std::variant<Open, StartLoadTimer, Load, ShowConnected, ShowDisconnected, Say, ShowOpenError, Relist,
    AskClose, SaveForClose, AcceptClose>;

struct Step {
    State state;
    QList<Action> actions;
};

Step next(const State& state, const Event& event);

// A profile handed to the window by another program (the switcher) is shown
// and written only when it replaces nothing of the user's: not with changes
// the keyboard does not have, not under a capture, and not under a dialog
// (the close question among them). The window answers as this says.
enum class Handover { Apply, WaitForCapture, WaitForChanges, WaitForDialog, Closed };
Handover handover(const State& state, bool unsaved, bool dialog_open);

// The texts of the rules, for the window and its tests.
QString baseline_status(const QString& port, bool by_return);
QString reconnected_status(const QString& port);
QString reconnected_loaded_status(const QString& port);

} // namespace connection_life
