// SPDX-License-Identifier: MIT
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace devsim {

using namespace std::chrono_literals;

namespace {

// Runs the keyboard's side of the line as a loop around ppoll(). Bytes read from the pty become
// timed events in received_; once an event is due, the device decides the answer, which waits in
// queue_, sorted by start time, until it becomes active_ and is written at the line rate. One
// message is active at a time, and wire_free_at_ tells the next one when the line is free. Each
// pass handles input before output, so a new request can end a stream before more of it is
// written. With --close-mid, close_pending_ and then closing_since_ lead to the end of run().
constexpr Nanoseconds STALE_AFTER = 30ms;
constexpr Nanoseconds STREAM_LIMIT = 10s;
// --close-mid: once the half answer is out, give the client a moment to read
// it (closing the master throws away whatever the device end still holds).
constexpr Nanoseconds CLOSE_AFTER_AT_LEAST = 20ms;
constexpr Nanoseconds CLOSE_AFTER_AT_MOST = 500ms;
constexpr Nanoseconds CLOSE_CHECK_EVERY = 2ms;
// A message that could only start this much later than planned (the process
// was stopped, say) starts its schedule afresh instead of bursting.
constexpr Nanoseconds LATE_LIMIT = 5ms;

constexpr std::size_t READ_SIZE = 64 * 1024;
constexpr std::size_t WRITE_SIZE = 4096;
// Bytes written per pass of the loop, so that input is never starved by an
// unpaced stream to a fast reader.
constexpr std::size_t WRITE_BUDGET = 64 * 1024;

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::string report(std::string_view tag, std::string_view bytes)
{
    // Removes one line feed at most: an answer of "OK" and a line feed is reported as "TX OK",
    // while half an answer without one keeps all its bytes.
    if (!bytes.empty() && bytes.back() == '\n')
        bytes.remove_suffix(1);
    std::string line(tag);
    line += ' ';
    line += escape_bytes(bytes);
    return line;
}

} // namespace

void print_line(std::string_view line)
{
    // The line feed is added first so that the line normally leaves in a single write(); the loop
    // handles a partial one.
    std::string text(line);
    text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // nobody is listening; the keyboard carries on regardless
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::uint64_t> Simulator::Active::total() const
{
    if (endless())
        return std::nullopt;
    return message.bytes.size();
}

Simulator::Simulator(PseudoTerminal& pty, DeviceLink& link, Device& device, const Options& options)
    : pty_(pty)
    , link_(link)
    , device_(device)
    , rate_(options.baud)
    , delay_(std::chrono::milliseconds(options.delay_ms))
    , stale_(options.stale)
    , receive_wire_(rate_)
    , read_buffer_(READ_SIZE)
{
}

int Simulator::run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask)
{
    if (stale_)
        enqueue({Outgoing::Kind::stale, std::string(STALE_LINE), MonotonicClock::now()});

    for (;;) {
        if (stop)
            return 0;
        // Input and output of one pass share this time, so both judge what is due by the same
        // moment.
        const TimePoint now = MonotonicClock::now();
        handle_received(now);
        pump_output(now);
        if (closing_since_ && ready_to_close(now)) {
            // CLOSED is printed last, so whoever reads it finds the pty closed and the link
            // already dealt with.
            pty_.close();
            link_.remove();
            print_line("CLOSED");
            return 0;
        }
        wait(now, wait_mask);
    }
}

// Sleeps until input arrives, the pty takes more output, a stop signal
// comes, or the earliest deadline (absolute, on the monotonic clock) is
// reached. Waiting for output deadlines here rather than in a sleep call
// keeps input flowing during a paced answer: a request that ends a stream
// is seen at once.
void Simulator::wait(TimePoint now, const sigset_t& wait_mask)
{
    pollfd fd{};
    fd.fd = pty_.master();
    fd.events = POLLIN;
    // Asked for only while blocked: a pty with room is writable all the time, and ppoll() would
    // return at once on every pass.
    if (active_ && active_->blocked)
        fd.events |= POLLOUT;

    timespec timeout{};
    const timespec* timeout_ptr = nullptr;
    if (const auto wake = next_wakeup(now)) {
        // The clock is read again because the pass itself took time. With no deadline at all the
        // pointer stays null and ppoll() waits for input or a signal.
        timeout = timeout_until(*wake, MonotonicClock::now());
        timeout_ptr = &timeout;
    }

    const int ready = ::ppoll(&fd, 1, timeout_ptr, &wait_mask);
    if (ready < 0) {
        if (errno == EINTR)
            return;
        fail("ppoll");
    }
    if (ready == 0)
        return;
    if (fd.revents & POLLIN) {
        read_input();
    } else if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        // Cannot happen while we hold the device end open; better to stop
        // than to spin on it.
        errno = EIO;
        fail("pty master");
    }
    if ((fd.revents & POLLOUT) && active_ && active_->blocked) {
        active_->blocked = false;
        active_->schedule.resume(MonotonicClock::now(), active_->sent);
    }
}

std::optional<TimePoint> Simulator::next_wakeup(TimePoint now) const
{
    std::optional<TimePoint> wake;
    const auto consider = [&wake](TimePoint t) {
        if (!wake || t < *wake)
            wake = t;
    };
    if (!received_.empty())
        consider(received_.front().due);
    // No event tells when the client has read everything, so its buffer is checked at short
    // intervals. Output no longer matters here, as pump_output() sends nothing while closing.
    if (closing_since_) {
        consider(now + CLOSE_CHECK_EVERY);
        return wake;
    }
    if (active_) {
        // Considered even while blocked, so that a stream nobody reads still ends at its limit.
        if (active_->endless())
            consider(active_->stream_until);
        // A blocked message is woken by POLLOUT instead; its deadline may have passed already and
        // would make the loop spin.
        if (!active_->blocked)
            consider(active_->schedule.next_deadline(now, active_->sent, active_->total()));
    } else if (!queue_.empty()) {
        consider(queue_.front().not_before);
    }
    return wake;
}

void Simulator::read_input()
{
    std::vector<char>& buffer = read_buffer_;
    std::vector<LineAssembler::Event> events;
    // A few reads at most, then back to the loop so that output keeps going.
    for (int round = 0; round < 4; ++round) {
        const ssize_t n = ::read(pty_.master(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            fail("read from pty");
        }
        if (n == 0)
            return;
        const auto count = static_cast<std::size_t>(n);
        // Must come before arrival_of(), which counts from the batch recorded here. On an idle
        // line at 115200 baud, an end_offset of 10 is due 11 byte times after the read, about 955
        // microseconds.
        receive_wire_.receive(MonotonicClock::now(), count);
        events.clear();
        assembler_.feed(std::string_view(buffer.data(), count), events);
        for (auto& event : events) {
            const TimePoint due = receive_wire_.arrival_of(event.end_offset);
            received_.push_back({due, std::move(event)});
        }
        // A short read suggests that the pty is empty; if it is not, the next ppoll() returns at
        // once.
        if (count < buffer.size())
            return;
    }
}

void Simulator::handle_received(TimePoint now)
{
    // Arrival times never decrease from one event to the next, so looking at the front is enough.
    while (!received_.empty() && received_.front().due <= now) {
        const Received item = std::move(received_.front());
        received_.pop_front();
        if (item.event.kind == LineAssembler::Event::Kind::discarded) {
            print_line("DISCARDED " + std::to_string(item.event.length));
            continue;
        }
        print_line(report("RX", item.event.text));
        handle_request(item.event.text, item.due, now);
    }
}

void Simulator::handle_request(const std::string& line, TimePoint received_at, TimePoint now)
{
    // Such a line has been reported as RX but does not reach device_.
    if (close_pending_ || closing_since_)
        return; // on its way out: takes nothing more
    Device::Response response = device_.on_line(line);
    if (!response.request)
        return;

    // Any request ends a stream, running or still waiting to start.
    if (active_ && active_->endless())
        end_stream(now);
    std::erase_if(queue_, [](const Outgoing& m) { return m.kind == Outgoing::Kind::stream; });

    // Counted from the arrival on the wire, not from now, so a late pass of the loop does not
    // lengthen the delay.
    const TimePoint at = received_at + delay_;
    switch (response.kind) {
    case Device::Response::Kind::nothing:
        break;
    case Device::Response::Kind::line:
        enqueue({Outgoing::Kind::reply, std::move(response.bytes), at});
        break;
    case Device::Response::Kind::stream:
        enqueue({Outgoing::Kind::stream, {}, at});
        break;
    case Device::Response::Kind::close_after:
        enqueue({Outgoing::Kind::half, std::move(response.bytes), at});
        // Set as soon as the half answer is queued, to refuse further requests; closing_since_
        // follows only when that half has been written.
        close_pending_ = true;
        break;
    }
}

void Simulator::enqueue(Outgoing message)
{
    // upper_bound() puts a message behind those with the same time, so answers due together keep
    // the order of their requests. With 10, 20 and 20 queued, a new 20 goes last and a 15 goes
    // second.
    const auto later = std::upper_bound(queue_.begin(), queue_.end(), message.not_before,
        [](TimePoint t, const Outgoing& queued) { return t < queued.not_before; });
    queue_.insert(later, std::move(message));
}

void Simulator::pump_output(TimePoint now)
{
    // Shared by all messages of this pass. When it runs out, the rest stays due and the next
    // wait() returns without sleeping long.
    std::size_t budget = WRITE_BUDGET;
    while (!closing_since_) {
        if (!active_) {
            if (queue_.empty() || queue_.front().not_before > now)
                return;
            start_next(now);
        }
        Active& active = *active_;
        // Tested before blocked, otherwise a stream to a client that has stopped reading would not
        // end at its limit.
        if (active.endless() && now >= active.stream_until) {
            end_stream(now);
            continue;
        }
        if (active.blocked)
            return;

        std::uint64_t target = active.schedule.due(now);
        const auto total = active.total();
        if (total)
            target = std::min(target, *total);
        if (target > active.sent)
            write_due(active, target, budget);
        if (active.blocked)
            return;
        if (total && active.sent == *total) {
            finish_message(now);
            continue;
        }
        return;
    }
}

void Simulator::start_next(TimePoint now)
{
    Outgoing message = std::move(queue_.front());
    queue_.pop_front();
    // A slightly late start keeps its planned time and catches up: planned for 100 ms and begun at
    // 103, it has 3 ms of bytes due at once, 34 at 115200 baud. Begun at 106 ms, it is scheduled
    // from 106.
    TimePoint start = std::max(message.not_before, wire_free_at_);
    if (start < now - LATE_LIMIT)
        start = now;
    const bool stream = message.kind == Outgoing::Kind::stream;
    active_.emplace(Active{std::move(message), TransmitSchedule(rate_, start)});
    if (stream) {
        active_->stream_until = start + STREAM_LIMIT;
        print_line("STREAM begin");
    }
}

void Simulator::write_due(Active& active, std::uint64_t target, std::size_t& budget)
{
    std::string chunk;
    while (active.sent < target && budget > 0) {
        const std::size_t want
            = static_cast<std::size_t>(std::min<std::uint64_t>({target - active.sent, budget, WRITE_SIZE}));
        const char* data = nullptr;
        if (active.endless()) {
            chunk.clear();
            // The place in the pattern follows from the bytes sent so far, so a partial write does
            // not break the sequence. With a 10-byte pattern and 23 bytes sent, the next write
            // starts at offset 3.
            const std::size_t offset = static_cast<std::size_t>(active.sent % STREAM_PATTERN.size());
            while (chunk.size() < offset + want)
                chunk += STREAM_PATTERN;
            data = chunk.data() + offset;
        } else {
            data = active.message.bytes.data() + active.sent;
        }

        const ssize_t n = ::write(pty_.master(), data, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                active.blocked = true;
                return;
            }
            fail("write to pty");
        }
        const auto written = static_cast<std::size_t>(n);
        active.sent += written;
        budget -= std::min(budget, written);
        // A short write means the pty is full, just as EAGAIN does.
        if (written < want) {
            active.blocked = true;
            return;
        }
    }
}

void Simulator::finish_message(TimePoint now)
{
    // Refers into active_, so active_ may be reset only at the very end.
    const Outgoing& message = active_->message;
    // The scheduled end is used rather than now, so that a late wake-up does not push back the
    // next message.
    wire_free_at_ = active_->schedule.end(message.bytes.size());
    print_line(report("TX", message.bytes));
    switch (message.kind) {
    case Outgoing::Kind::reply:
        // Only a reply is followed by a stale line. If stale lines were too, they would go on
        // forever.
        if (stale_)
            enqueue({Outgoing::Kind::stale, std::string(STALE_LINE), wire_free_at_ + STALE_AFTER});
        break;
    case Outgoing::Kind::half:
        closing_since_ = now;
        break;
    case Outgoing::Kind::stale:
    case Outgoing::Kind::stream:
        break;
    }
    active_.reset();
}

void Simulator::end_stream(TimePoint now)
{
    print_line("STREAM end " + std::to_string(active_->sent));
    // Counts only the bytes really written, and is never later than now, so the next answer does
    // not wait for the rest of the stream.
    wire_free_at_ = std::min(now, active_->schedule.end(active_->sent));
    active_.reset();
}

bool Simulator::ready_to_close(TimePoint now) const
{
    // After 10 ms the answer is no even if the client has read everything; after 30 ms it depends
    // on the client's buffer; from 500 ms on it is yes regardless.
    const Nanoseconds waited = now - *closing_since_;
    if (waited < CLOSE_AFTER_AT_LEAST)
        return false;
    return pty_.pending_for_client() == 0 || waited >= CLOSE_AFTER_AT_MOST;
}

} // namespace devsim
