// SPDX-License-Identifier: MIT
#pragma once

// The event loop: reads requests from the pty master, lets the Device
// answer them, and sends the answers out at the line rate, while reporting
// every line on standard output.

#include "device.h"
#include "options.h"
#include "pacing.h"
#include "pty.h"

#include <csignal>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

// Writes `line` and a line feed to standard output at once, unbuffered.
void print_line(std::string_view line);

class Simulator {
public:
    Simulator(PseudoTerminal& pty, DeviceLink& link, Device& device, const Options& options);

    // Runs until `stop` becomes non-zero (its signals are unblocked only
    // while waiting, through `wait_mask`) or --close-mid has disconnected.
    // Returns the exit status; throws std::system_error if the pty fails.
    int run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);

private:
    struct Outgoing {
        enum class Kind { reply, stale, half, stream };
        Kind kind;
        std::string bytes; // empty for a stream
        TimePoint not_before;
    };
    struct Active {
        Outgoing message;
        TransmitSchedule schedule;
        std::uint64_t sent = 0;
        bool blocked = false; // the pty took less than offered: wait until writable
        TimePoint stream_until{};

        bool endless() const { return message.kind == Outgoing::Kind::stream; }
        std::optional<std::uint64_t> total() const;
    };
    struct Received {
        TimePoint due;
        LineAssembler::Event event;
    };

    void wait(TimePoint now, const sigset_t& wait_mask);
    std::optional<TimePoint> next_wakeup(TimePoint now) const;
    void read_input();
    void handle_received(TimePoint now);
    void handle_request(const std::string& line, TimePoint received_at, TimePoint now);
    void enqueue(Outgoing message);
    void pump_output(TimePoint now);
    void start_next(TimePoint now);
    void write_due(Active& active, std::uint64_t target, std::size_t& budget);
    void finish_message(TimePoint now);
    void end_stream(TimePoint now);
    bool ready_to_close(TimePoint now) const;

    PseudoTerminal& pty_;
    DeviceLink& link_;
    Device& device_;
    LineRate rate_;
    Nanoseconds delay_;
    bool stale_;

    ReceiveWire receive_wire_;
    LineAssembler assembler_;
    std::vector<char> read_buffer_;
    std::deque<Received> received_; // complete lines, in order, each due when it has arrived
    std::deque<Outgoing> queue_; // ordered by not_before
    std::optional<Active> active_; // what is on the wire now
    TimePoint wire_free_at_{}; // when the last transmission ended
    bool close_pending_ = false; // --close-mid: the half answer is queued
    std::optional<TimePoint> closing_since_;
};

} // namespace devsim
