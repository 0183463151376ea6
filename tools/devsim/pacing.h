// SPDX-License-Identifier: MIT
#pragma once

// Timing of a serial line: how long bytes take on the wire at a given baud
// rate (8N1, so 10 bit times per byte), when bytes that were read from the
// pty would really have finished arriving, and when each chunk of an outgoing
// message is due.
//
// Every deadline is computed from the absolute start of a transmission and
// the number of bytes, never by adding up sleeps, so late wake-ups do not
// accumulate into drift.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace devsim {

// CLOCK_MONOTONIC as a std::chrono clock, in nanoseconds.
struct MonotonicClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<MonotonicClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

using TimePoint = MonotonicClock::time_point;
using Nanoseconds = std::chrono::nanoseconds;

// The relative timeout that reaches `deadline` from `now`; zero if it has passed.
timespec timeout_until(TimePoint deadline, TimePoint now) noexcept;

inline constexpr std::uint32_t MAX_BAUD = 4'000'000;
inline constexpr int BITS_PER_BYTE = 10; // start bit, 8 data bits, stop bit

class LineRate {
public:
    // 0 means unpaced: everything takes no time at all. At most MAX_BAUD.
    explicit LineRate(std::uint32_t baud);

    bool paced() const { return baud_ != 0; }
    std::uint32_t baud() const { return baud_; }

    // Wire time of `bytes` bytes, rounded up to the next nanosecond, so that
    // bytes_in(duration_of(n)) == n.
    Nanoseconds duration_of(std::uint64_t bytes) const;

    // How many whole bytes the wire carries in `elapsed`.
    std::uint64_t bytes_in(Nanoseconds elapsed) const;

private:
    std::uint32_t baud_;
};

// The receiving half of the line. The pty hands over whatever the client
// wrote at once; this works out when each byte would have arrived on a real
// line: a byte read while the line is idle starts at the moment it was read,
// bytes behind it queue up at the line rate.
class ReceiveWire {
public:
    explicit ReceiveWire(LineRate rate)
        : rate_(rate)
    {
    }

    // `count` bytes were read at `now`. Call before arrival_of().
    void receive(TimePoint now, std::size_t count);

    // When byte `index` (0-based) of the last received batch has fully arrived.
    TimePoint arrival_of(std::size_t index) const;

private:
    LineRate rate_;
    TimePoint anchor_{}; // when byte 0 of the current busy stretch started
    std::uint64_t queued_ = 0; // bytes of the busy stretch so far
    std::uint64_t batch_first_ = 0;
    TimePoint busy_until_{};
    TimePoint last_read_{};
};

// The schedule of one outgoing message: byte n has left once
// duration_of(n) has passed since the start. Bytes are handed to the pty in
// chunks, one per millisecond tick, plus one at the exact end of the message.
class TransmitSchedule {
public:
    static constexpr Nanoseconds TICK = std::chrono::milliseconds(1);

    TransmitSchedule(LineRate rate, TimePoint start)
        : rate_(rate)
        , start_(start)
    {
    }

    TimePoint start() const { return start_; }

    // Total bytes that have left by `now`; everything if unpaced.
    std::uint64_t due(TimePoint now) const;

    // When the message of `total` bytes (if it has an end) is completely out.
    TimePoint end(std::uint64_t total) const { return start_ + rate_.duration_of(total); }

    // When to hand over the next chunk, once `sent` bytes are written and
    // everything due at `now` is among them.
    TimePoint next_deadline(TimePoint now, std::uint64_t sent, std::optional<std::uint64_t> total) const;

    // After the pty would not take more for a while: continue from `now` at
    // the line rate, as if the `sent` bytes had just finished, rather than
    // bursting out everything that fell due while blocked.
    void resume(TimePoint now, std::uint64_t sent);

private:
    LineRate rate_;
    TimePoint start_;
};

} // namespace devsim
