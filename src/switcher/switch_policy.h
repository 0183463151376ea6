// SPDX-License-Identifier: MIT
#pragma once

// When the switcher writes a profile to the keyboard. The keyboard's flash
// memory survives an unknown number of writes, so a profile is written only
// when it differs from what the keyboard has, only once the focus has rested
// for REST_MS, and never sooner than WRITE_INTERVAL_MS after the last write;
// a switch that falls inside the interval is written when it ends.
//
// Plain values only: the switcher feeds events in (with the time on a
// monotonic clock, in milliseconds) and carries out the actions that come
// out. It runs one single-shot timer for the policy: StartTimer restarts it,
// and its expiry comes back as TimerFired.

#include "keyboard/keyboard_config.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace switch_policy {

inline constexpr qint64 REST_MS = 1000;
inline constexpr qint64 WRITE_INTERVAL_MS = 5000;

// A profile and the configuration it holds.
struct Target {
    QString profile;
    KeyboardConfig config;

    bool operator==(const Target&) const = default;
};

// The keyboard's configuration was read (at the start); `config` is none
// when it could not be read, and then any profile counts as different.
struct KeyboardRead {
    std::optional<KeyboardConfig> config;
};
// Another program came to the front; `target` is the profile it wants, or
// none when no profile is bound to it and there is no default.
struct FocusChanged {
    std::optional<Target> target;
};
// The user chose a profile from the menu: written at once, interval or not.
struct Chosen {
    Target target;
};
struct TimerFired { };
// The keyboard acknowledged the write of `target`.
struct WriteAcknowledged {
    Target target;
};
// The write did not happen or was not acknowledged. `keyboard_unchanged`
// says the keyboard cannot have taken it (no keyboard, the window kept it
// back); otherwise what the keyboard holds is no longer known.
struct WriteFailed {
    QString reason;
    bool keyboard_unchanged = false;
};

using Event = std::variant<KeyboardRead, FocusChanged, Chosen, TimerFired, WriteAcknowledged, WriteFailed>;

struct StartTimer {
    qint64 ms;

    bool operator==(const StartTimer&) const = default;
};
struct StopTimer {
    bool operator==(const StopTimer&) const = default;
};
struct Write {
    Target target;

    bool operator==(const Write&) const = default;
};

using Action = std::variant<StartTimer, StopTimer, Write>;

struct State {
    // What the keyboard holds, as read at the start and kept from each
    // acknowledged write; none while unknown.
    std::optional<KeyboardConfig> keyboard;
    // What the program in front wants.
    std::optional<Target> wanted;
    qint64 focus_since = 0;
    std::optional<qint64> last_write_at;
    bool writing = false;
    // After a failure nothing is retried until the focus moves again.
    bool held_back = false;
    // Writes sent to the keyboard, acknowledged or not (an unacknowledged
    // one may still have reached its memory); not those that cannot have.
    int writes = 0;
    QString last_failure;
};

struct Step {
    State state;
    QList<Action> actions;
};

Step next(State state, const Event& event, qint64 now_ms);

} // namespace switch_policy
