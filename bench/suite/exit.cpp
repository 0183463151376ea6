// SPDX-License-Identifier: MIT
// Exit: how soon the window goes and the process ends after Ctrl+Q, for
// Orvalis with nothing to send, for Orvalis's window with a post that is
// never answered, and for the floor.

#include "suite/built_paths.h"
#include "suite/silent_endpoint.h"
#include "suite/stats.h"
#include "suite/suite.h"

#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {

// Measures what follows Ctrl+Q: the time until the window is unmapped and the time until the
// process has ended. One shared lambda does the closing and timing for three programs, and each
// passes in its own ExitTimes to be filled. The Orvalis step runs two of them in turn, first the
// program with nothing to send and then the harness with its unanswered post, and it alternates
// with the floor. The medians then become report rows with fixed limits, and the spreads go into
// the method text.
struct ExitTimes {
    std::vector<double> window_ms; // from the key until the window is unmapped
    std::vector<double> process_ms; // from the key until the process has ended
};

} // namespace

void Suite::exit_times()
{
    std::printf("exit: %d runs each of Orvalis with nothing to send, Orvalis's window with a post in flight, and the "
                "floor...\n",
        options_.runs);
    std::fflush(stdout);
    // One endpoint serves all the runs, so its URL stays the same and each run has to drop its own
    // connections at the end.
    SilentEndpoint endpoint;
    ExitTimes idle, posting, floor;

    const auto close_with_ctrl_q
        = [&](Child& child, const MappedWindow& window, const LogFile& log, bool counted, ExitTimes& out) {
              // Lets the program finish its start-up work first, which would otherwise delay its
              // answer to the key. The second pause gives it time to take in the focus change.
              sleep_ms(SETTLE_MS);
              display_.focus(window.window);
              sleep_ms(SETTLE_MS);
              // Both figures count from here, before the key events are even queued, so the cost
              // of sending them is included for Orvalis and the floor alike.
              const std::int64_t sent = now_ns();
              display_.type_key(KEY_Q, {KEY_CONTROL_L});
              // The window is expected to go before the process, so the waits come in that order.
              // The 5 s limit on the exit has to stay above the 2 s allowed for a post never
              // answered, or a slow exit would stop the suite instead of showing up as a failed
              // row.
              const std::optional<std::int64_t> unmapped = display_.wait_for_unmap(window.window, 5000);
              const std::optional<std::int64_t> ended = child.wait_for_exit(5000);
              if (!unmapped)
                  throw std::runtime_error("the window did not go within 5 s of Ctrl+Q:\n" + log.contents());
              if (!ended)
                  throw std::runtime_error("the program did not end within 5 s of Ctrl+Q:\n" + log.contents());
              if (!exited_normally(child.exit_status()))
                  throw std::runtime_error("the program did not exit with 0 after Ctrl+Q:\n" + log.contents());
              // An uncounted run goes through the same checks and only leaves its times out.
              if (counted) {
                  out.window_ms.push_back(ms_between(sent, *unmapped));
                  out.process_ms.push_back(ms_between(sent, *ended));
              }
              // Clears what the closed window left behind, such as its destroy event, before the
              // next program starts.
              display_.drain();
          };
    const auto orvalis = [&](bool counted) {
        {
            // The inner block ends the first program and closes its log before the second one
            // starts, so the two never run side by side.
            const std::string dir = new_run_directory();
            LogFile log(dir + "/output.log");
            MappedWindow window;
            Child app = start_orvalis(dir, "", log, &window);
            close_with_ctrl_q(app, window, log, counted, idle);
        }
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        // Has to come before the spawn: wait_for_map goes by the title, so an old map event could
        // be taken for the new window, while draining after the spawn could lose the new one.
        display_.drain();
        Child app = Child::spawn({built::exit_app, endpoint.url()}, program_options(dir, "", log.fd()));
        const MappedWindow window = wait_for_map(WINDOW_TITLE, app, log);
        // Ctrl+Q may only be typed once app_start has reached the endpoint. Otherwise the run
        // might time an exit with no post in flight yet.
        if (!endpoint.wait_for_request(5000))
            throw std::runtime_error("the app_start post did not arrive:\n" + log.contents());
        close_with_ctrl_q(app, window, log, counted, posting);
        endpoint.drop_connections();
    };
    const auto floor_program = [&](bool counted) {
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        MappedWindow window;
        Child child = start_floor(dir, log, &window);
        close_with_ctrl_q(child, window, log, counted, floor);
    };
    // Taking turns lets a slow drift of the machine touch both sides alike, which matters because
    // the rows give the difference between them.
    alternate(options_.runs, true, orvalis, floor_program);

    const Quartiles posting_window = quartiles(posting.window_ms);
    const Quartiles idle_process = quartiles(idle.process_ms);
    const Quartiles posting_process = quartiles(posting.process_ms);
    const Quartiles floor_window = quartiles(floor.window_ms);
    const Quartiles floor_process = quartiles(floor.process_ms);
    std::printf("  window gone: Orvalis with a post in flight %s, floor %s\n",
        spread(posting_window, "%.1f ms").c_str(), spread(floor_window, "%.1f ms").c_str());
    std::printf("  process gone: Orvalis with nothing to send %s, with a post in flight %s, floor %s\n",
        spread(idle_process, "%.1f ms").c_str(), spread(posting_process, "%.1f ms").c_str(),
        spread(floor_process, "%.1f ms").c_str());
    // The limit applies to Orvalis's own median, and the floor only serves for comparison: 60 ms
    // against 45 ms shows +15.0 ms and passes because 60 is below 100.
    rows.push_back({"Window gone after Ctrl+Q, a post in flight", format("%.1f ms", posting_window.median),
        format("%.1f ms", floor_window.median), format("%+.1f ms", posting_window.median - floor_window.median),
        "under 100 ms", posting_window.median < 100.0});
    rows.push_back({"Process gone after Ctrl+Q, nothing to send", format("%.1f ms", idle_process.median),
        format("%.1f ms", floor_process.median), format("%+.1f ms", idle_process.median - floor_process.median),
        "at once (under 100 ms)", idle_process.median < 100.0});
    // This limit is far wider than the one above because the harness waits at exit for posts that
    // are never answered, and that wait has to run out first.
    rows.push_back({"Process gone after Ctrl+Q, a post never answered", format("%.1f ms", posting_process.median),
        format("%.1f ms", floor_process.median), format("%+.1f ms", posting_process.median - floor_process.median),
        "at most 2 s", posting_process.median <= 2000.0});
    methods.push_back({"Exit",
        "Three programs, each closed by focusing its window and typing Ctrl+Q through XTEST (File > Exit, which "
        "posts app_close on the way out; the floor's Ctrl+Q closes its window); measured from the key until the "
        "X server unmaps the window, and until the process has ended (its pidfd reports it). All must exit with "
        "status 0. Nothing to send: Orvalis itself, its consent dialog passed with Return (analytics stay off). A "
        "post in flight: bench_exit_app, a harness that links Orvalis's libraries and ends as Orvalis does: a "
        "tracker aimed at a local endpoint that accepts the connection and never answers, tracking on, app_start "
        "posted and arrived unanswered, the configuration window shown; it ends once the wait for the posts under "
        "way has run out. Median of "
            + std::to_string(options_.runs)
            + " runs each, alternating with the floor, after one uncounted warm-up run of each. Window gone: "
              "Orvalis with a post in flight "
            + spread(posting_window, "%.1f ms") + ", floor " + spread(floor_window, "%.1f ms")
            + ". Process gone: nothing to send " + spread(idle_process, "%.1f ms") + ", a post in flight "
            + spread(posting_process, "%.1f ms") + ", floor " + spread(floor_process, "%.1f ms") + "."});
}

} // namespace bench
