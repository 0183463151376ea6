// SPDX-License-Identifier: MIT
#include "pacing.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace devsim {

namespace {

constexpr std::int64_t NANOS_PER_SECOND = 1'000'000'000;
constexpr std::int64_t NANOS_PER_BIT_SECOND = NANOS_PER_SECOND * BITS_PER_BYTE;

// Beyond this, elapsed * baud could overflow 64 bits; no single message
// lasts that long, so anything past it counts as "everything has left".
constexpr Nanoseconds LONGEST_ELAPSED = std::chrono::seconds(1000);

} // namespace

MonotonicClock::time_point MonotonicClock::now() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return time_point(duration(std::int64_t{ts.tv_sec} * NANOS_PER_SECOND + ts.tv_nsec));
}

timespec timeout_until(TimePoint deadline, TimePoint now) noexcept
{
    const std::int64_t left = std::max<std::int64_t>(0, (deadline - now).count());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(left / NANOS_PER_SECOND);
    ts.tv_nsec = static_cast<long>(left % NANOS_PER_SECOND);
    return ts;
}

LineRate::LineRate(std::uint32_t baud)
    : baud_(baud)
{
    assert(baud <= MAX_BAUD);
}

Nanoseconds LineRate::duration_of(std::uint64_t bytes) const
{
    if (baud_ == 0)
        return Nanoseconds::zero();
    // bytes * 10 / baud seconds, rounded up. Fine up to ~9e8 bytes, far
    // more than a line or a ten-second stream holds.
    const auto numerator = static_cast<std::int64_t>(bytes) * NANOS_PER_BIT_SECOND;
    const std::int64_t baud = baud_;
    return Nanoseconds((numerator + baud - 1) / baud);
}

std::uint64_t LineRate::bytes_in(Nanoseconds elapsed) const
{
    if (baud_ == 0 || elapsed > LONGEST_ELAPSED)
        return std::numeric_limits<std::uint64_t>::max();
    if (elapsed <= Nanoseconds::zero())
        return 0;
    return static_cast<std::uint64_t>(elapsed.count() * std::int64_t{baud_} / NANOS_PER_BIT_SECOND);
}

void ReceiveWire::receive(TimePoint now, std::size_t count)
{
    last_read_ = now;
    if (!rate_.paced())
        return;
    // Keep the byte counter small on a line that never goes idle; the
    // rounding this costs is under a nanosecond per million bytes.
    constexpr std::uint64_t REBASE_AFTER = 1u << 20;
    if (now >= busy_until_) {
        anchor_ = now;
        queued_ = 0;
    } else if (queued_ > REBASE_AFTER) {
        anchor_ += rate_.duration_of(queued_);
        queued_ = 0;
    }
    batch_first_ = queued_;
    queued_ += count;
    busy_until_ = anchor_ + rate_.duration_of(queued_);
}

TimePoint ReceiveWire::arrival_of(std::size_t index) const
{
    if (!rate_.paced())
        return last_read_;
    return anchor_ + rate_.duration_of(batch_first_ + index + 1);
}

std::uint64_t TransmitSchedule::due(TimePoint now) const
{
    return rate_.bytes_in(now - start_);
}

TimePoint TransmitSchedule::next_deadline(TimePoint now, std::uint64_t sent, std::optional<std::uint64_t> total) const
{
    if (!rate_.paced())
        return now;
    // Never before the next byte is complete (matters at slow rates, where a
    // byte takes longer than a tick)...
    const TimePoint next_byte = start_ + rate_.duration_of(sent + 1);
    // ...otherwise at the next tick, or at the very end if that comes first.
    const auto ticks = (now - start_) / TICK + 1;
    TimePoint next = start_ + ticks * TICK;
    if (total)
        next = std::min(next, end(*total));
    return std::max(next_byte, next);
}

void TransmitSchedule::resume(TimePoint now, std::uint64_t sent)
{
    if (rate_.paced())
        start_ = now - rate_.duration_of(sent);
}

} // namespace devsim
