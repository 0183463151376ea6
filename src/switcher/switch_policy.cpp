// SPDX-License-Identifier: MIT
#include "switcher/switch_policy.h"

#include <algorithm>

namespace switch_policy {

namespace {

bool keyboard_has(const State& state, const Target& target)
{
    return state.keyboard && *state.keyboard == target.config;
}

// What is still to be written for the program in front, if anything.
bool pending(const State& state)
{
    return state.wanted && !state.held_back && !keyboard_has(state, *state.wanted);
}

// The earliest time the pending switch may be written.
qint64 due(const State& state)
{
    qint64 at = state.focus_since + REST_MS;
    if (state.last_write_at)
        at = std::max(at, *state.last_write_at + WRITE_INTERVAL_MS);
    return at;
}

Step write(State state, const Target& target, qint64 now)
{
    state.writing = true;
    state.last_write_at = now;
    ++state.writes;
    return {std::move(state), {Write{target}}};
}

// Waits for the pending switch, writes it when due, or stops waiting.
Step go_on(State state, qint64 now)
{
    if (state.writing)
        return {std::move(state), {}};
    if (!pending(state))
        return {std::move(state), {StopTimer{}}};
    const qint64 at = due(state);
    if (at > now)
        return {std::move(state), {StartTimer{at - now}}};
    const Target target = *state.wanted;
    return write(std::move(state), target, now);
}

} // namespace

Step next(State state, const Event& event, qint64 now)
{
    if (const auto* read = std::get_if<KeyboardRead>(&event)) {
        state.keyboard = read->config;
        return go_on(std::move(state), now);
    }
    if (const auto* focus = std::get_if<FocusChanged>(&event)) {
        state.wanted = focus->target;
        state.focus_since = now;
        state.held_back = false;
        return go_on(std::move(state), now);
    }
    if (const auto* chosen = std::get_if<Chosen>(&event)) {
        // The choice stands until the focus moves again.
        state.wanted = chosen->target;
        state.held_back = false;
        if (state.writing || keyboard_has(state, chosen->target))
            return go_on(std::move(state), now);
        Step step = write(std::move(state), chosen->target, now);
        step.actions.prepend(StopTimer{});
        return step;
    }
    if (std::holds_alternative<TimerFired>(event))
        return go_on(std::move(state), now);
    if (const auto* acknowledged = std::get_if<WriteAcknowledged>(&event)) {
        state.writing = false;
        state.keyboard = acknowledged->target.config;
        state.last_failure.clear();
        return go_on(std::move(state), now);
    }
    const auto& failed = std::get<WriteFailed>(event);
    state.writing = false;
    state.held_back = true;
    state.last_failure = failed.reason;
    if (failed.keyboard_unchanged)
        --state.writes;
    else
        state.keyboard.reset();
    return go_on(std::move(state), now);
}

} // namespace switch_policy
