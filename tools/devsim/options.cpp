// SPDX-License-Identifier: MIT
#include "options.h"

#include <charconv>

namespace devsim {

namespace {

// Turns the argument list into a ParsedCommandLine and supplies the help text for the same
// options. parse_command_line() makes one pass from left to right, filling the options inside the
// result, and stops at the first error or help request. Rules about combinations are checked after
// the pass, so argument order does not matter to them. Numbers go through parse_unsigned(), which
// yields nothing for an empty text, trailing characters or a value above the limit. Nothing here
// prints or exits: the caller acts on the action in the result.
std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t max)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars() accepts no leading blanks and no sign for an unsigned type. It stops at the
    // first non-digit, hence the comparison with end: "96k" converts to 96 but stops at the k and
    // is refused, while "4294967296" sets ec because it does not fit 32 bits.
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end || value > max)
        return std::nullopt;
    return value;
}

} // namespace

// A repeated option overwrites the earlier value, so the last --baud wins, though each one is
// validated. Options filled in before an error stay in the result, so look at action before using
// them.
ParsedCommandLine parse_command_line(std::span<const std::string_view> args)
{
    ParsedCommandLine result;
    Options& o = result.options;
    // Returns a copy of result, so that "return fail(...)" both records the error and leaves the
    // parser.
    const auto fail = [&result](std::string message) {
        result.action = ParsedCommandLine::Action::error;
        result.error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inline_value;
        if (name.starts_with("--")) {
            // Only the first '=' splits: "--config=A|;SCROLL_DIR=1" keeps its second '=' in the
            // value. Arguments with a single dash are not split, so "-h=x" ends as an unknown
            // option.
            if (const auto eq = name.find('='); eq != std::string_view::npos) {
                inline_value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }

        // Points at the member to set, so that the refusal of a value is written once for all the
        // plain switches.
        bool* flag = nullptr;
        if (name == "--help" || name == "-h") {
            if (inline_value)
                return fail(std::string(name) + " takes no value");
            // Help wins over whatever follows it, even a bad option, and skips the combination
            // checks.
            result.action = ParsedCommandLine::Action::help;
            return result;
        }
        if (name == "--silent")
            flag = &o.faults.silent;
        else if (name == "--whitespace")
            flag = &o.faults.whitespace;
        else if (name == "--invalid-utf8")
            flag = &o.faults.invalid_utf8;
        else if (name == "--stream")
            flag = &o.faults.stream;
        else if (name == "--close-mid")
            flag = &o.faults.close_mid;
        else if (name == "--corrupt-store")
            flag = &o.faults.corrupt_store;
        else if (name == "--stale")
            flag = &o.stale;
        // Even "--silent=" with nothing after the sign has an inline_value, an empty one, and is
        // refused.
        if (flag) {
            if (inline_value)
                return fail(std::string(name) + " takes no value");
            *flag = true;
            continue;
        }

        // The names that take a value must be listed here as well as handled below, where the
        // final else treats any name left over as --link or --store.
        if (name != "--link" && name != "--config" && name != "--store" && name != "--baud" && name != "--delay") {
            if (name.starts_with("-"))
                return fail("unknown option '" + std::string(args[i]) + "'");
            return fail("unexpected argument '" + std::string(args[i]) + "'");
        }

        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so "--link --stale" asks for a
            // link named "--stale". Advancing i keeps it from being parsed again as an option.
            value = args[++i];
        } else {
            return fail(std::string(name) + " needs a value");
        }

        if (name == "--baud") {
            // The limit is a precondition of LineRate: 1000 seconds in nanoseconds times 4000000
            // is 4e18, which still fits a signed 64-bit integer.
            const auto baud = parse_unsigned(value, MAX_BAUD);
            if (!baud)
                return fail("--baud needs a whole number from 0 (unpaced) to " + std::to_string(MAX_BAUD) + ", not '"
                    + std::string(value) + "'");
            o.baud = *baud;
        } else if (name == "--delay") {
            const auto delay = parse_unsigned(value, MAX_DELAY_MS);
            if (!delay)
                return fail("--delay needs a whole number of milliseconds from 0 to " + std::to_string(MAX_DELAY_MS)
                    + ", not '" + std::string(value) + "'");
            o.delay_ms = *delay;
        } else if (name == "--config") {
            // The configuration is answered as one line, which a line feed inside it would split.
            // An empty text is allowed and differs from leaving the option out, since o.config
            // then holds a value and the default is not used.
            if (value.find('\n') != std::string_view::npos)
                return fail("--config must be a single line: it may not contain a line feed");
            o.config = std::string(value);
        } else {
            // DeviceLink uses an empty path to mean that it has no link, so an empty one must not
            // get that far.
            if (value.empty())
                return fail(std::string(name) + " needs a non-empty path");
            (name == "--link" ? o.link : o.store) = std::string(value);
        }
    }

    const FaultModes& f = o.faults;
    // Each bool counts as 0 or 1: --silent with --stream makes 2 and is refused, either alone
    // makes 1 and passes.
    if (int(f.silent) + int(f.whitespace) + int(f.invalid_utf8) + int(f.stream) > 1)
        return fail("--silent, --whitespace, --invalid-utf8 and --stream each decide what an answer"
                    " looks like: give at most one of them");
    // close_mid is left out of the sum because it may join the two modes whose answer is finite
    // and can be halved. Silence has no answer and a stream has no end.
    if (f.close_mid && (f.silent || f.stream))
        return fail("--close-mid cuts an answer in half, so it does not go with --silent or --stream");
    return result;
}

// Several numbers in the text repeat constants: 115200 is DEFAULT_BAUD, 4000000 is MAX_BAUD, 30 ms
// is STALE_AFTER and 10 seconds is STREAM_LIMIT. A change to one of them needs the same change in
// the text.
std::string usage_text()
{
    // In a raw string backslashes are printed as written, and a closing parenthesis directly
    // followed by a double quote would end the text early.
    return R"(Usage: orvalis-devsim [OPTION]...

Plays the Orvalis keyboard (four programmable buttons and a scroll setting)
on a pseudo-terminal, so that the Orvalis configuration tool can be tried,
and its handling of a misbehaving keyboard tested, without the hardware.
Every line it receives and sends is reported byte for byte on standard
output, so a test can also check exactly what the keyboard's firmware
would be given.

On start it prints the path of the device end of the pseudo-terminal (for
example /dev/pts/7) as the first line of standard output, then runs until
it gets SIGINT, SIGTERM or SIGHUP (exit status 0). Open that path like a
serial port; line settings are accepted and ignored.

Running it beside Orvalis:
  build/dev/orvalis-devsim --link /tmp/orvalis-kb &
  ORVALIS_EXTRA_PORTS=/tmp/orvalis-kb build/dev/orvalis
Orvalis lists the ports named in ORVALIS_EXTRA_PORTS (several separated
by ':') besides the serial ports it finds on the system.

Options:
  --link PATH      also make PATH a symbolic link to the device end (an
                   existing symbolic link there is replaced, any other file
                   is left alone and the simulator refuses to start); the
                   link is removed on exit
  --config TEXT    the configuration line stored at start, taken verbatim
                   (default: Button1|;Button2|;Button3|;Button4|;SCROLL_DIR=1)
  --store FILE     keep the stored configuration in FILE, so that it
                   survives a restart: read at start if FILE exists (it then
                   wins over --config), rewritten after every SET_CONFIG
                   (should that fail, the answer is still OK and a warning
                   goes to standard error)
  --baud N         line speed in bit/s, 10 bits per byte (default 115200,
                   at most 4000000); a request counts as received only once
                   all its bytes would have crossed the line, and answers
                   leave at that speed (80 bytes take about 7 ms).
                   0 turns this off: everything goes at once
  --delay MS       wait MS milliseconds before every answer
  -h, --help       show this text and exit

Fault modes, to see how a client copes with a keyboard that misbehaves:
  --silent         read and report requests, but never answer
  --whitespace     answer every request with a line of white space only
  --invalid-utf8   answer every request with bytes that are not UTF-8
                   (ff fe 80 c3, then a line feed)
  --stream         answer a request with "Button1|A;" over and over, never
                   a line feed, until the next request or for 10 seconds
  --stale          about 30 ms after every answer line (not after a
                   --stream) and once at start, send the unsolicited line
      Button1|STALE;Button2|STALE;Button3|STALE;Button4|STALE;SCROLL_DIR=-1
                   which a correct client discards before its next request
  --close-mid      on the first request, send the first half of the answer
                   (no line feed), then close the pseudo-terminal as if the
                   keyboard were unplugged, print CLOSED and exit with 0
  --corrupt-store  store every SET_CONFIG with "~" added to the action of
                   its first button entry (the first entry holding a '|'),
                   still answering OK: what a GET_CONFIG then answers
                   differs from what was sent, as with a keyboard whose
                   memory fails
--silent, --whitespace, --invalid-utf8 and --stream exclude each other;
--close-mid goes with --whitespace or --invalid-utf8 (half of that answer);
--delay, --stale and --corrupt-store go with everything. Commands take effect in every
mode: a SET_CONFIG is stored even when its answer is lost or mangled.

Protocol (one request per line, ended by a line feed; a carriage return
before it is tolerated; lines longer than 65536 bytes are dropped):
  GET_CONFIG          answer: the stored line, normally of the form
      Button1|{a1};Button2|{a2};Button3|{a3};Button4|{a4};SCROLL_DIR={d}
  SET_CONFIG {text}   stores {text} byte for byte (after exactly one blank)
                      as what the next GET_CONFIG answers; answer: OK
  any other line      answer: ERROR unknown command
  empty line          ignored

Report on standard output (one line per event, flushed at once):
  RX <line>           a complete line was received (without its line feed)
  TX <line>           an answer or unsolicited line went out completely
                      (without its line feed)
  DISCARDED <n>       a line of n bytes was too long and was dropped
  STREAM begin        --stream started sending
  STREAM end <n>      --stream stopped after n bytes
  CLOSED              --close-mid closed the pseudo-terminal; exiting
In <line>, bytes other than printable ASCII appear as \xHH and a backslash
as \\, so that every byte can be seen. Keep standard output drained (read
it, or send it to a file): the simulator waits when it cannot write there.
Diagnostics go to standard error.

Exit status: 0 after SIGINT, SIGTERM, SIGHUP or --close-mid; 1 if the pseudo-
terminal cannot be set up; 2 for a bad command line or an unusable --link
or --store file.
)";
}

} // namespace devsim
