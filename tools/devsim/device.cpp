// SPDX-License-Identifier: MIT
#include "device.h"

#include <utility>

namespace devsim {

// Turns received bytes into lines and lines into answers, leaving the sending to the caller.
// LineAssembler::feed() carries an unfinished line over from one call to the next, so data must be
// fed in the order it arrived. Device::on_line() passes a line to execute_command(), which reads
// or replaces the stored configuration, then saves a change and lets the fault modes alter the
// answer.
std::string escape_bytes(std::string_view bytes)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xc3 would be negative, and b
        // >> 4 would index outside HEX. It comes out as \xc3.
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b <= 0x7e) {
            out += c;
        } else {
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 0x0f];
        }
    }
    return out;
}

void LineAssembler::feed(std::string_view data, std::vector<Event>& events)
{
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t lf = data.find('\n', pos);
        const std::size_t stop = lf == std::string_view::npos ? data.size() : lf;
        const std::string_view piece = data.substr(pos, stop - pos);

        // The check comes before the append, so partial_ never grows past the limit: 65536 bytes
        // are still a line, 65537 are discarded. Bytes already held enter the count, so 65000 held
        // and 600 new give a length of 65600.
        if (!overflowing_ && partial_.size() + piece.size() > MAX_LINE_LENGTH) {
            overflowing_ = true;
            overflow_length_ = partial_.size();
            partial_.clear();
            partial_.shrink_to_fit();
        }
        if (overflowing_)
            overflow_length_ += piece.size();
        else
            partial_.append(piece);

        // Without a line feed there is no event yet; partial_ or the overflow count waits for the
        // next call.
        if (lf == std::string_view::npos)
            break;

        if (overflowing_) {
            events.push_back({Event::Kind::discarded, {}, overflow_length_, lf});
            overflowing_ = false;
            overflow_length_ = 0;
        } else {
            const std::size_t length = partial_.size();
            events.push_back({Event::Kind::line, std::move(partial_), length, lf});
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is gathered.
            partial_.clear();
        }
        pos = lf + 1;
    }
}

std::string execute_command(std::string_view line, std::string& stored, bool& stored_changed)
{
    static constexpr std::string_view SET_PREFIX = "SET_CONFIG ";

    stored_changed = false;
    // One carriage return at most is dropped, and before the empty test, so a line of just "\r"
    // gets no answer either.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty())
        return {};
    if (line == "GET_CONFIG")
        return stored + '\n';
    // The prefix includes its space: "SET_CONFIG" alone is an unknown command, while "SET_CONFIG "
    // stores an empty configuration.
    if (line.substr(0, SET_PREFIX.size()) == SET_PREFIX) {
        stored.assign(line.substr(SET_PREFIX.size()));
        stored_changed = true;
        return "OK\n";
    }
    return "ERROR unknown command\n";
}

std::string corrupt_payload(std::string_view payload)
{
    std::string out(payload);
    // start may equal the size, after a trailing ';', where substr() still gives an empty entry;
    // the last entry moves it past the size and ends the loop. "SCROLL_DIR=1;Button1|A;Button2|B"
    // becomes "SCROLL_DIR=1;Button1|A~;Button2|B".
    for (std::size_t start = 0; start <= out.size();) {
        std::size_t end = out.find(';', start);
        if (end == std::string::npos)
            end = out.size();
        if (out.substr(start, end - start).find('|') != std::string::npos) {
            out.insert(end, CORRUPTION_MARK);
            break;
        }
        start = end + 1;
    }
    return out;
}

Device::Device(FaultModes faults, std::string config, std::function<void(const std::string&)> persist)
    : faults_(faults)
    , config_(std::move(config))
    , persist_(std::move(persist))
{
}

Device::Response Device::on_line(std::string_view line)
{
    // The command takes effect whatever becomes of the answer: a keyboard
    // whose replies get lost has still stored what it was sent.
    bool changed = false;
    std::string answer = execute_command(line, config_, changed);
    // Corrupting comes before persist_, so the saved copy and later GET_CONFIG answers agree,
    // while the answer to this SET_CONFIG is already "OK".
    if (changed && faults_.corrupt_store)
        config_ = corrupt_payload(config_);
    if (changed && persist_)
        persist_(config_);

    Response response;
    response.request = !answer.empty();
    // request is set before this return, so the caller can still tell an unanswered request from
    // an empty line.
    if (!response.request || closing_ || faults_.silent)
        return response;

    if (faults_.whitespace)
        answer = WHITESPACE_REPLY;
    else if (faults_.invalid_utf8)
        answer = INVALID_UTF8_REPLY;

    // The modes combine: whitespace or invalid_utf8 picks the text, then close_mid, which wins
    // over stream, cuts it. Half of "OK\n" is 3 / 2 = 1 byte, "O", so the line feed is never sent.
    // closing_ stays set, and later lines get no answer.
    if (faults_.close_mid) {
        closing_ = true;
        response.kind = Response::Kind::close_after;
        response.bytes = answer.substr(0, answer.size() / 2);
    } else if (faults_.stream) {
        response.kind = Response::Kind::stream;
    } else {
        response.kind = Response::Kind::line;
        response.bytes = std::move(answer);
    }
    return response;
}

} // namespace devsim
