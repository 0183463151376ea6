// SPDX-License-Identifier: MIT
// Unit tests of the simulator's logic, without a pty: line assembly, the
// commands, the fault modes, the timing arithmetic, the command line and
// the store file. The pty and the event loop are exercised by selftest.sh.

#include "device.h"
#include "options.h"
#include "pacing.h"
#include "store.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

using namespace devsim;
using namespace std::chrono_literals;

namespace {

// Runs table-driven checks and turns the outcome into an exit status. The `CHECK` macros funnel
// into `check_equal`, which prints a mismatch and counts it in `failures` but lets the test go on,
// so one run can report several. Time is passed in as made-up `TimePoint` values, so the timing
// tests neither sleep nor read a clock. `test_store` works on real files, in a temporary directory
// of its own. `main` runs the tests in turn and reads `failures` at the end.
int failures = 0;

// Both types need operator== and operator<<, which is why enum values are compared inside `CHECK`
// instead. It returns normally after a mismatch, so callers that index into a result must test its
// size themselves.
template <typename A, typename B>
void check_equal(const A& actual, const B& expected, const char* expr, const std::string& context, int line)
{
    if (actual == expected)
        return;
    ++failures;
    std::ostringstream out;
    out << "line " << line << ": " << expr;
    if (!context.empty())
        out << " [" << context << "]";
    out << "\n    got:      " << actual << "\n    expected: " << expected << "\n";
    std::cerr << out.str();
}

// This has to be a macro: `#actual` and `#expected` put the source text into the report, and
// `__LINE__` gives the caller's line. Rows of a table share that line, so `context` has to name
// the row.
#define CHECK_EQ(actual, expected, context)                                                                            \
    check_equal((actual), (expected), #actual " == " #expected, (context), __LINE__)
// The conditional yields a plain bool for anything usable as a condition, so a failure prints as 0
// against 1.
#define CHECK(cond, context) check_equal((cond) ? true : false, true, #cond, (context), __LINE__)

// Applied to both sides of a comparison, so control bytes and invalid UTF-8 are readable in a
// report. A raw backslash is doubled, so an escaped byte and the same characters given literally
// still differ.
std::string show(std::string_view bytes)
{
    return escape_bytes(bytes);
}

void test_escaping()
{
    // The rows sit on the edges of printable ASCII: blank (0x20) and ~ (0x7e) pass through, while
    // 0x1f, 0x7f and 0x80 are escaped. The row with a NUL states its length, 7, because a
    // string_view made from the bare literal would end after "nul".
    const struct {
        std::string_view raw;
        std::string_view escaped;
    } cases[] = {
        {"GET_CONFIG", "GET_CONFIG"}, {"", ""}, {"a b~", "a b~"}, {"GET_CONFIG\r", "GET_CONFIG\\x0d"},
        {" \t \r", " \\x09 \\x0d"}, {"\xff\xfe\xc3\x28", "\\xff\\xfe\\xc3("}, {"back\\slash", "back\\\\slash"},
        {"\\x41", "\\\\x41"}, // a literal backslash-x stays distinguishable from an escape
        {std::string_view("nul\0end", 7), "nul\\x00end"}, {"\x1f\x7f\x80", "\\x1f\\x7f\\x80"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"}, // UTF-8 is not printable ASCII either
    };
    for (const auto& c : cases)
        CHECK_EQ(escape_bytes(c.raw), std::string(c.escaped), std::string(c.raw));
}

// Feeds each chunk as one read and joins the events, so `end_offset` counts from the start of the
// chunk that held the line feed. The assembler belongs to the caller, which lets an unfinished
// line carry over to the next call.
std::vector<LineAssembler::Event> feed_all(LineAssembler& assembler, std::vector<std::string_view> chunks)
{
    std::vector<LineAssembler::Event> all;
    for (const auto chunk : chunks) {
        std::vector<LineAssembler::Event> events;
        assembler.feed(chunk, events);
        for (auto& e : events)
            all.push_back(std::move(e));
    }
    return all;
}

void test_line_assembly()
{
    using Kind = LineAssembler::Event::Kind;
    {
        // Several lines in one read, each reported with where its line feed was.
        LineAssembler a;
        // The ten characters of GET_CONFIG put the first line feed at offset 10. X and the
        // carriage return take 11 and 12, so the second is at 13, and the empty line's follows at
        // 14.
        const auto events = feed_all(a, {"GET_CONFIG\nX\r\n\nrest"});
        CHECK_EQ(events.size(), 3u, "three complete lines");
        if (events.size() == 3) {
            CHECK_EQ(events[0].text, std::string("GET_CONFIG"), "first");
            CHECK_EQ(events[0].end_offset, 10u, "first line feed");
            CHECK_EQ(events[1].text, std::string("X\r"), "carriage return kept for the report");
            CHECK_EQ(events[1].end_offset, 13u, "second line feed");
            CHECK_EQ(events[2].text, std::string(), "empty line");
            CHECK_EQ(events[2].end_offset, 14u, "third line feed");
        }
        // The unfinished "rest" is completed by the next read.
        const auto more = feed_all(a, {"ed\n"});
        CHECK_EQ(more.size(), 1u, "continued line");
        if (!more.empty()) {
            CHECK_EQ(more[0].text, std::string("rested"), "continued line");
            CHECK_EQ(more[0].end_offset, 2u, "offset within the second read");
        }
    }
    {
        // A byte at a time.
        LineAssembler a;
        const std::string request = "SET_CONFIG a|b\n";
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < request.size(); ++i)
            bytes.push_back(std::string_view(request).substr(i, 1));
        const auto events = feed_all(a, bytes);
        CHECK_EQ(events.size(), 1u, "byte-wise line");
        if (!events.empty())
            CHECK_EQ(events[0].text, std::string("SET_CONFIG a|b"), "byte-wise line");
    }

    // Around the length limit, in one piece and spread over reads.
    const struct {
        std::size_t length;
        std::size_t split; // where the first read ends
        bool kept;
    } limits[] = {
        {MAX_LINE_LENGTH, MAX_LINE_LENGTH, true},
        {MAX_LINE_LENGTH, 100, true},
        {MAX_LINE_LENGTH + 1, MAX_LINE_LENGTH + 1, false},
        {MAX_LINE_LENGTH + 1, MAX_LINE_LENGTH, false},
        {MAX_LINE_LENGTH + 1, 0, false},
        {3 * MAX_LINE_LENGTH, MAX_LINE_LENGTH + 7, false},
    };
    // A split at the limit leaves the one excess byte to the second read, and a split at 0 makes
    // the first read empty. In the last row the limit is passed within the first read, so the
    // second must go on discarding up to the line feed.
    for (const auto& limit : limits) {
        const std::string context
            = "length " + std::to_string(limit.length) + " split at " + std::to_string(limit.split);
        LineAssembler a;
        const std::string line(limit.length, 'x');
        const std::string data = line + "\nGET_CONFIG\n";
        const std::string_view view = data;
        const auto events = feed_all(a, {view.substr(0, limit.split), view.substr(limit.split)});
        CHECK_EQ(events.size(), 2u, context);
        if (events.size() != 2)
            continue;
        CHECK(events[0].kind == (limit.kept ? Kind::line : Kind::discarded), context);
        // A discarded line keeps no text but still reports its full length.
        CHECK_EQ(events[0].length, limit.length, context);
        CHECK_EQ(events[0].text.size(), limit.kept ? limit.length : 0u, context);
        // The line after an overlong one is read normally.
        CHECK(events[1].kind == Kind::line, context);
        CHECK_EQ(events[1].text, std::string("GET_CONFIG"), context);
    }
}

// The rows pin the parsing: one trailing carriage return is dropped, then the line must be exactly
// GET_CONFIG or start with SET_CONFIG and a blank, after which everything is payload. So
// "SET_CONFIG  two blanks \r\r" stores " two blanks \r", while "GET_CONFIG\r\r" is unknown because
// one carriage return remains.
void test_commands()
{
    const std::string initial = "Button1|a;Button2|;Button3|;Button4|;SCROLL_DIR=1";
    const struct {
        std::string_view line;
        std::string_view answer;
        std::string_view stored_after; // empty: unchanged
    } cases[] = {
        {"GET_CONFIG", "Button1|a;Button2|;Button3|;Button4|;SCROLL_DIR=1\n", ""},
        {"GET_CONFIG\r", "Button1|a;Button2|;Button3|;Button4|;SCROLL_DIR=1\n", ""},
        {"SET_CONFIG Button1|x;SCROLL_DIR=-1", "OK\n", "Button1|x;SCROLL_DIR=-1"},
        {"SET_CONFIG Button1|x\r", "OK\n", "Button1|x"},
        // Verbatim: blanks, a second carriage return, odd bytes, all kept.
        {"SET_CONFIG  two blanks \r\r", "OK\n", " two blanks \r"},
        {"SET_CONFIG \xff\\;|", "OK\n", "\xff\\;|"},
        {"", "", ""},
        {"\r", "", ""},
        {"SET_CONFIG", "ERROR unknown command\n", ""},
        {"SET_CONFIGX", "ERROR unknown command\n", ""},
        {"get_config", "ERROR unknown command\n", ""},
        {" GET_CONFIG", "ERROR unknown command\n", ""},
        {"GET_CONFIG ", "ERROR unknown command\n", ""},
        {"GET_CONFIG\r\r", "ERROR unknown command\n", ""},
        {"HELLO", "ERROR unknown command\n", ""},
    };
    for (const auto& c : cases) {
        std::string stored = initial;
        // Starting from true shows that the command itself clears the flag when nothing is stored.
        bool changed = true;
        const std::string answer = execute_command(c.line, stored, changed);
        CHECK_EQ(show(answer), show(c.answer), show(c.line));
        CHECK_EQ(changed, !c.stored_after.empty(), show(c.line));
        CHECK_EQ(show(stored), show(c.stored_after.empty() ? initial : c.stored_after), show(c.line));
    }

    // An empty payload is stored too, and read back as an empty line.
    std::string stored = initial;
    // This case cannot be a row above, where an empty `stored_after` means unchanged. The flag
    // starts out false, so true afterwards comes from the command.
    bool changed = false;
    CHECK_EQ(execute_command("SET_CONFIG ", stored, changed), std::string("OK\n"), "empty payload");
    CHECK(changed, "empty payload stored");
    CHECK_EQ(execute_command("GET_CONFIG", stored, changed), std::string("\n"), "empty payload read back");
}

// Sends each device an empty line, a GET_CONFIG and a SET_CONFIG. The order matters in the
// close-mid rows, where only the first request is answered.
void test_fault_modes()
{
    using Kind = Device::Response::Kind;
    const std::string config = "Button1|k;Button2|;Button3|;Button4|;SCROLL_DIR=1";
    const std::string full = config + "\n";
    // `full` is 50 bytes, so close-mid sends the first 25, ending in "Button2|;Button". Combined
    // with whitespace, it is the whitespace reply that is halved, not the configuration.
    const struct {
        const char* name;
        FaultModes faults;
        Kind kind;
        std::string bytes;
    } cases[] = {
        {"normal", {}, Kind::line, full},
        {"silent", {.silent = true}, Kind::nothing, ""},
        {"whitespace", {.whitespace = true}, Kind::line, std::string(WHITESPACE_REPLY)},
        {"invalid-utf8", {.invalid_utf8 = true}, Kind::line, std::string(INVALID_UTF8_REPLY)},
        {"stream", {.stream = true}, Kind::stream, ""},
        {"close-mid", {.close_mid = true}, Kind::close_after, full.substr(0, full.size() / 2)},
        {"close-mid whitespace", {.whitespace = true, .close_mid = true}, Kind::close_after, " \t"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> saved;
        Device device(c.faults, config, [&saved](const std::string& s) { saved.push_back(s); });

        // An empty line is no request, and in the close-mid rows it must not use up the single
        // answer; the GET_CONFIG after it would reveal that.
        const auto empty = device.on_line("\r");
        CHECK(!empty.request && empty.kind == Kind::nothing, std::string(c.name) + ": empty line");

        const auto get = device.on_line("GET_CONFIG");
        CHECK(get.request, c.name);
        CHECK(get.kind == c.kind, c.name);
        CHECK_EQ(show(get.bytes), show(c.bytes), c.name);
        CHECK(get.bytes.find('\n') == std::string::npos || c.kind == Kind::line,
            std::string(c.name) + ": only whole lines end in a line feed");

        // Whatever happens to the answer, the command takes effect.
        const auto set = device.on_line("SET_CONFIG new");
        CHECK(set.request, c.name);
        CHECK_EQ(device.config(), std::string("new"), c.name);
        // One entry means that GET_CONFIG saved nothing and SET_CONFIG saved once.
        CHECK_EQ(saved.size(), 1u, c.name);
        if (c.faults.close_mid)
            CHECK(set.kind == Kind::nothing, std::string(c.name) + ": only the first request is answered");
    }
}

void test_corrupt_store()
{
    // The corruption is a ~ at the end of the first entry containing a '|', before its semicolon.
    // In "Button2|a|b;Button1|x" it lands after b, and the second entry stays as it is.
    const struct {
        std::string_view sent;
        std::string_view stored;
    } cases[] = {
        {"Button1|ESC;Button2|Ctrl+c;Button3|;Button4|;SCROLL_DIR=1",
            "Button1|ESC~;Button2|Ctrl+c;Button3|;Button4|;SCROLL_DIR=1"},
        {"SCROLL_DIR=-1;Button3|", "SCROLL_DIR=-1;Button3|~"}, // the first entry with a '|', wherever it is
        {"Button2|a|b;Button1|x", "Button2|a|b~;Button1|x"},
        {"Button4|F5", "Button4|F5~"},
        {"SCROLL_DIR=1", "SCROLL_DIR=1"}, // nothing to corrupt
        {"", ""},
    };
    for (const auto& c : cases)
        CHECK_EQ(show(corrupt_payload(c.sent)), show(c.stored), show(c.sent));

    // The keyboard acknowledges as usual, then answers (and keeps) the corrupted line.
    std::vector<std::string> saved;
    Device device(
        {.corrupt_store = true}, std::string(DEFAULT_CONFIG), [&saved](const std::string& s) { saved.push_back(s); });
    const auto set = device.on_line("SET_CONFIG Button1|ESC;Button2|;Button3|;Button4|;SCROLL_DIR=1");
    CHECK_EQ(show(set.bytes), std::string("OK\\x0a"), "acknowledged");
    const auto get = device.on_line("GET_CONFIG");
    CHECK_EQ(show(get.bytes), std::string("Button1|ESC~;Button2|;Button3|;Button4|;SCROLL_DIR=1\\x0a"), "read back");
    CHECK_EQ(saved.size(), 1u, "persisted once");
    // front() on an empty vector is undefined, so a missed save is compared as an empty string
    // instead.
    CHECK_EQ(saved.empty() ? std::string() : saved.front(), device.config(), "the corrupted line is what persists");
}

// `duration_of` rounds up: 80 bytes last 800/115200 s, or 6,944,444.4 ns, which becomes 6,944,445.
// Rounded down, the last byte would not quite be complete at that time and `bytes_in` would give
// 79.
void test_line_rate()
{
    // 80 bytes at 115200 baud, 10 bits each: 6.944 ms.
    CHECK_EQ(LineRate(115200).duration_of(80).count(), 6'944'445, "80 bytes at 115200");
    CHECK_EQ(LineRate(115200).duration_of(11520).count(), 1'000'000'000, "a second's worth");
    CHECK_EQ(LineRate(9600).bytes_in(1s), 960u, "9600 baud");
    CHECK_EQ(LineRate(0).duration_of(1000).count(), 0, "unpaced");
    CHECK(LineRate(0).bytes_in(0ns) > 1'000'000'000u, "unpaced: everything is due at once");

    // duration_of and bytes_in agree exactly at every byte boundary, so a
    // deadline computed for byte n always finds byte n due.
    for (const std::uint32_t baud : {50u, 300u, 9600u, 57600u, 115200u, 230400u, 921600u, MAX_BAUD}) {
        const LineRate rate(baud);
        for (std::uint64_t n = 0; n < 3000; n += 7) {
            const Nanoseconds d = rate.duration_of(n);
            const std::string context = std::to_string(baud) + " baud, " + std::to_string(n) + " bytes";
            CHECK_EQ(rate.bytes_in(d), n, context);
            // One nanosecond earlier, byte n must still be incomplete. For n = 0 that would be a
            // negative duration, so it is skipped.
            if (n > 0)
                CHECK_EQ(rate.bytes_in(d - 1ns), n - 1, context);
        }
    }
}

// Time is simulated by moving `now` to each deadline the schedule names. `due` gives the running
// total of bytes that may have gone out by then, not the number since the last call.
void test_transmit_schedule()
{
    const TimePoint start{1s};
    {
        // Chunks every millisecond from the start, and the last one exactly at the end.
        const TransmitSchedule s(LineRate(115200), start);
        // At 11.52 bytes per millisecond, 11 are due after the first tick and 69 after the sixth.
        // The last 11 are complete at 6.944 ms, before a seventh tick, which makes seven
        // deadlines.
        const std::uint64_t total = 80;
        std::vector<TimePoint> deadlines;
        std::uint64_t sent = 0;
        TimePoint now = start;
        while (sent < total) {
            // The schedule does not know the message length, so `due` can exceed it and has to be
            // capped here.
            sent = std::min<std::uint64_t>(s.due(now), total);
            if (sent == total)
                break;
            now = s.next_deadline(now, sent, total);
            deadlines.push_back(now);
        }
        CHECK_EQ(deadlines.size(), 7u, "six whole milliseconds and the end");
        for (std::size_t i = 0; i + 1 < deadlines.size(); ++i)
            CHECK_EQ((deadlines[i] - start).count(), Nanoseconds(std::chrono::milliseconds(i + 1)).count(),
                "tick " + std::to_string(i));
        CHECK(!deadlines.empty() && deadlines.back() == s.end(total), "last chunk at the end");
        CHECK_EQ((s.end(total) - start).count(), 6'944'445, "end");
    }
    {
        // Waking up late every time (as a loaded machine does) does not
        // push the end back: each deadline comes from the start, not from
        // the previous wake-up.
        const TransmitSchedule s(LineRate(115200), start);
        const std::uint64_t total = 1000;
        std::uint64_t sent = 0;
        TimePoint now = start;
        int wakeups = 0;
        // 1000 bytes last 86.8 ms, which at one tick per millisecond leaves room for well over 50
        // wake-ups. If each delay of 300us carried over to the next deadline, the end would slip
        // far beyond the single 300us allowed below.
        while (sent < total) {
            now = s.next_deadline(now, sent, total) + 300us;
            sent = std::min<std::uint64_t>(s.due(now), total);
            ++wakeups;
        }
        CHECK(now <= s.end(total) + 300us, "late wake-ups do not add up");
        CHECK(wakeups > 50, "still sent in many small chunks");
    }
    {
        // Slower than one byte per tick: wait for whole bytes, not ticks.
        const TransmitSchedule s(LineRate(300), start); // 33.3 ms per byte
        // Ticks of 1 ms would cause some 33 wake-ups with nothing to send, so the first deadline
        // is the end of the first byte.
        const TimePoint next = s.next_deadline(start, 0, 5);
        CHECK_EQ((next - start).count(), LineRate(300).duration_of(1).count(), "one byte at 300 baud");
        CHECK_EQ(s.due(next), 1u, "and then it is due");
    }
    {
        // After the pty blocked, the rest follows at the line rate from now.
        TransmitSchedule s(LineRate(115200), start);
        const TimePoint later = start + 50ms;
        // 50 ms at 11520 bytes a second make 576 bytes due, though only 20 were taken. `resume`
        // restarts the count at 20 from `later`, so the backlog does not go out in one burst, and
        // 12 byte times later 32 are due.
        CHECK(s.due(later) > 500u, "much fell due while blocked");
        s.resume(later, 20);
        CHECK_EQ(s.due(later), 20u, "nothing more due at once after resuming");
        CHECK_EQ(s.due(later + LineRate(115200).duration_of(12)), 32u, "then at the line rate");
    }
    {
        const TransmitSchedule s(LineRate(0), start);
        CHECK(s.due(start) >= 1'000'000u, "unpaced: all due at once");
        CHECK(s.next_deadline(start + 5ms, 0, std::nullopt) == start + 5ms, "unpaced: no waiting");
    }
}

// `arrival_of` takes an index into the batch given to the latest `receive`. A byte counts as
// arrived when it has ended, so byte 10 arrives after 11 byte times, not 10.
void test_receive_wire()
{
    const LineRate rate(115200);
    const TimePoint t0{10s};
    ReceiveWire wire(rate);

    // A request written in one go is complete n byte times after its first byte.
    wire.receive(t0, 11); // "GET_CONFIG\n"
    CHECK(wire.arrival_of(10) == t0 + rate.duration_of(11), "request complete after 11 byte times");
    CHECK(wire.arrival_of(0) == t0 + rate.duration_of(1), "first byte");

    // Bytes read while earlier ones are still "on the wire" queue behind them.
    wire.receive(t0 + 100us, 5);
    // The first 11 bytes occupy the wire for about 955us, so it is still busy at 100us. The last
    // of the five new ones therefore ends 11 + 5 = 16 byte times after t0.
    CHECK(wire.arrival_of(4) == t0 + rate.duration_of(16), "queued behind the first batch");

    // Once the line has gone idle, timing starts afresh.
    const TimePoint t1 = t0 + 1s;
    wire.receive(t1, 3);
    CHECK(wire.arrival_of(2) == t1 + rate.duration_of(3), "idle line starts afresh");

    ReceiveWire unpaced{LineRate(0)};
    unpaced.receive(t1, 100);
    CHECK(unpaced.arrival_of(99) == t1, "unpaced: complete when read");
}

// The result holds views into `args`, so `args` must outlive it; the callers pass a named vector
// or a table row, not a temporary.
std::vector<std::string_view> split(const std::vector<std::string>& args)
{
    return {args.begin(), args.end()};
}

void test_command_line()
{
    using Action = ParsedCommandLine::Action;
    {
        const std::vector<std::string> args = {"--link", "/tmp/kb", "--config=A|b", "--store", "/tmp/s", "--baud",
            "9600", "--delay=250", "--stale", "--close-mid", "--whitespace"};
        const auto parsed = parse_command_line(split(args));
        CHECK(parsed.action == Action::run, parsed.error);
        const Options& o = parsed.options;
        CHECK_EQ(o.link.value_or(""), std::string("/tmp/kb"), "--link");
        CHECK_EQ(o.config.value_or(""), std::string("A|b"), "--config=");
        CHECK_EQ(o.store.value_or(""), std::string("/tmp/s"), "--store");
        CHECK_EQ(o.baud, 9600u, "--baud");
        CHECK_EQ(o.delay_ms, 250u, "--delay=");
        CHECK(o.stale && o.faults.close_mid && o.faults.whitespace && !o.faults.silent, "flags");
    }
    {
        const auto parsed = parse_command_line({});
        CHECK(parsed.action == Action::run, "no options");
        CHECK_EQ(parsed.options.baud, DEFAULT_BAUD, "default baud");
        CHECK(!parsed.options.config && !parsed.options.link && !parsed.options.store, "nothing set");
    }
    {
        // A value that looks like an option is still a value; --config may be empty.
        const std::vector<std::string> args = {"--config", "--silent"};
        const auto parsed = parse_command_line(split(args));
        CHECK(parsed.action == Action::run && parsed.options.config == "--silent" && !parsed.options.faults.silent,
            "value taken as given");
        const std::vector<std::string> empty = {"--config", ""};
        CHECK(parse_command_line(split(empty)).options.config == "", "empty --config");
    }

    // The highest baud rate is tested from both sides: 4000000 runs, 4000001 does not. The
    // 20-digit value does not fit into 64 bits and must be refused, not wrapped. An empty value is
    // an error for --link and --store, unlike --config. --close-mid combines with a mode that has
    // a finite answer, such as --invalid-utf8, but not with --silent or --stream, which offer
    // nothing to halve.
    const struct {
        std::vector<std::string> args;
        Action action;
    } cases[] = {
        {{"--help"}, Action::help},
        {{"-h"}, Action::help},
        {{"--silent", "--help"}, Action::help},
        {{"--baud", "0"}, Action::run},
        {{"--baud", "4000000"}, Action::run},
        {{"--silent", "--stale"}, Action::run},
        {{"--corrupt-store", "--whitespace", "--stale"}, Action::run},
        {{"--corrupt-store=yes"}, Action::error},
        {{"--invalid-utf8", "--close-mid", "--delay", "0"}, Action::run},
        {{"--bogus"}, Action::error},
        {{"-x"}, Action::error},
        {{"stray"}, Action::error},
        {{"--baud"}, Action::error},
        {{"--baud", "fast"}, Action::error},
        {{"--baud", "-1"}, Action::error},
        {{"--baud", "+9600"}, Action::error},
        {{"--baud", "9600x"}, Action::error},
        {{"--baud", ""}, Action::error},
        {{"--baud", "4000001"}, Action::error},
        {{"--baud", "99999999999999999999"}, Action::error},
        {{"--delay", "1.5"}, Action::error},
        {{"--delay", "3600001"}, Action::error},
        {{"--config", "two\nlines"}, Action::error},
        {{"--link", ""}, Action::error},
        {{"--store="}, Action::error},
        {{"--silent=yes"}, Action::error},
        {{"--help=1"}, Action::error},
        {{"--silent", "--whitespace"}, Action::error},
        {{"--whitespace", "--invalid-utf8"}, Action::error},
        {{"--stream", "--silent"}, Action::error},
        {{"--stream", "--invalid-utf8"}, Action::error},
        {{"--close-mid", "--silent"}, Action::error},
        {{"--close-mid", "--stream"}, Action::error},
    };
    for (const auto& c : cases) {
        std::string context;
        for (const auto& a : c.args)
            context += "'" + show(a) + "' ";
        const auto parsed = parse_command_line(split(c.args));
        CHECK(parsed.action == c.action, context);
        // An error text must be present exactly when the action is `error`.
        CHECK_EQ(parsed.error.empty(), c.action != Action::error, context + "error message");
    }
}

// Bypasses `save_store` to create contents which that function would not write, such as a missing
// final line feed. Mode "wb" empties an existing file first.
void write_file(const std::string& path, std::string_view contents)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
}

// A directory that cannot be opened yields an empty list, so a check for exactly one name fails
// then too.
std::vector<std::string> list_directory(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

void test_store()
{
    // mkdtemp() replaces the X characters in place, so this must be a writable array; `dir_name`
    // then points into it.
    char templ[] = "/tmp/devsim-store-XXXXXX";
    const char* dir_name = ::mkdtemp(templ);
    if (!dir_name) {
        CHECK(false, "mkdtemp");
        return;
    }
    const std::string dir = dir_name;
    const std::string path = dir + "/config";

    const StoreLoad missing = load_store(path);
    CHECK(!missing.payload && missing.error.empty(), "a missing file is no error");

    // What is saved is read back byte for byte, also with a trailing carriage return.
    for (const std::string_view payload : {std::string_view("Button1|a;Button2|;Button3|;Button4|;SCROLL_DIR=1"),
             std::string_view(""), std::string_view("ends in CR\r"), std::string_view("\xff\xfe odd \\ bytes")}) {
        // From the second round on, the save replaces an existing file, so renaming over an old
        // store is covered too.
        CHECK_EQ(save_store(path, payload), std::string(), show(payload));
        const StoreLoad loaded = load_store(path);
        CHECK(loaded.error.empty(), loaded.error);
        // The fallback tells a missing payload from the empty one saved in the second round.
        CHECK_EQ(show(loaded.payload.value_or("<none>")), show(payload), "round trip");
    }
    // Only config may remain: the temporary file of each save must have been renamed away.
    CHECK_EQ(list_directory(dir).size(), 1u, "no temporary file left behind");

    // Hand-written files: the final line feed is optional, a second line is an error.
    write_file(path, "no line feed");
    CHECK_EQ(load_store(path).payload.value_or("<none>"), std::string("no line feed"), "no final line feed");
    write_file(path, "one\ntwo\n");
    CHECK(!load_store(path).error.empty(), "two lines are refused");
    write_file(path, "one\n\n");
    CHECK(!load_store(path).error.empty(), "a blank second line is refused");

    // A store in a directory that is not there cannot be saved, and says so.
    CHECK(!save_store(dir + "/missing/config", "x").empty(), "unwritable store reported");
    // On Linux, opening a directory for reading succeeds, so it is the read() that fails and sets
    // the error.
    CHECK(!load_store(dir).error.empty(), "a directory is not a store file");

    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

} // namespace

// The tests share no variable but `failures`, so a failed check in one does not disturb the next.
int main()
{
    test_escaping();
    test_line_assembly();
    test_commands();
    test_fault_modes();
    test_corrupt_store();
    test_line_rate();
    test_transmit_schedule();
    test_receive_wire();
    test_command_line();
    test_store();
    if (failures) {
        std::cerr << failures << " check(s) failed\n";
        return 1;
    }
    std::cout << "all devsim unit tests passed\n";
    return 0;
}
