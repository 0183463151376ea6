// SPDX-License-Identifier: MIT
#pragma once

// What the simulated keyboard does with the bytes it receives, without any
// I/O: cutting the input into lines, answering the commands, and bending the
// answers the way the chosen fault modes ask for.
//
// The keyboard speaks one line per request, each ended by a line feed (a
// carriage return before it is tolerated):
//
//   GET_CONFIG         -> the stored configuration line
//   SET_CONFIG <text>  -> stores <text> byte for byte, answers "OK"
//   anything else      -> "ERROR unknown command"
//
// Empty lines are ignored.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

inline constexpr std::size_t MAX_LINE_LENGTH = 64 * 1024; // bytes before the line feed

inline constexpr std::string_view DEFAULT_CONFIG = "Button1|;Button2|;Button3|;Button4|;SCROLL_DIR=1";
inline constexpr std::string_view STALE_LINE
    = "Button1|STALE;Button2|STALE;Button3|STALE;Button4|STALE;SCROLL_DIR=-1\n";
inline constexpr std::string_view WHITESPACE_REPLY = " \t \r\n";
inline constexpr std::string_view INVALID_UTF8_REPLY = "\xff\xfe\x80\xc3\n";
inline constexpr std::string_view STREAM_PATTERN = "Button1|A;";

// Bytes as one line of printable ASCII: 0x20..0x7e stand for themselves,
// except the backslash, written "\\"; every other byte is written "\xHH"
// with lowercase hex digits.
std::string escape_bytes(std::string_view bytes);

// Cuts received bytes into lines. A line longer than MAX_LINE_LENGTH is
// not kept: its bytes are counted and dropped up to its line feed.
class LineAssembler {
public:
    struct Event {
        enum class Kind { line, discarded };
        Kind kind;
        std::string text; // the line without its line feed (empty if discarded)
        std::size_t length; // bytes before the line feed
        std::size_t end_offset; // index of the line feed in the data passed to feed()
    };

    // Appends one event per line feed found in `data`, in order.
    void feed(std::string_view data, std::vector<Event>& events);

private:
    std::string partial_;
    bool overflowing_ = false; // dropping the rest of an overlong line
    std::size_t overflow_length_ = 0;
};

// The answer a correct keyboard gives to `line` (without its line feed; one
// trailing carriage return is ignored), applying a SET_CONFIG to `stored`.
// Returns an empty string for an empty line, which gets no answer.
std::string execute_command(std::string_view line, std::string& stored, bool& stored_changed);

struct FaultModes {
    bool silent = false; // never answer
    bool whitespace = false; // answer with a line of white space only
    bool invalid_utf8 = false; // answer with bytes that are not UTF-8
    bool stream = false; // answer with bytes that never end in a line feed
    bool close_mid = false; // send half of the first answer, then go away
    bool corrupt_store = false; // store something other than what SET_CONFIG sent
};

inline constexpr std::string_view CORRUPTION_MARK = "~";

// What --corrupt-store keeps of a SET_CONFIG payload: the payload with
// CORRUPTION_MARK added to the action of its first button entry (the first
// ';'-separated entry that holds a '|'), or the payload unchanged when no
// entry holds one.
std::string corrupt_payload(std::string_view payload);

// The keyboard: its stored configuration, and what it sends back for each line.
class Device {
public:
    struct Response {
        enum class Kind {
            nothing, // no answer
            line, // send `bytes`
            stream, // send STREAM_PATTERN over and over until told otherwise
            close_after, // send `bytes` (half an answer), then disconnect
        };
        Kind kind = Kind::nothing;
        std::string bytes;
        bool request = false; // the line was a request (not an empty line)
    };

    // `persist` is called with the new configuration after every SET_CONFIG.
    Device(FaultModes faults, std::string config, std::function<void(const std::string&)> persist = {});

    Response on_line(std::string_view line);

    const std::string& config() const { return config_; }

private:
    FaultModes faults_;
    std::string config_;
    std::function<void(const std::string&)> persist_;
    bool closing_ = false;
};

} // namespace devsim
