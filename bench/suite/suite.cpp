// SPDX-License-Identifier: MIT
#include "suite/suite.h"

#include "suite/built_paths.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bench {

namespace {

// Prepares the surroundings that the measurements share and starts the programs they compare. The
// constructor makes the work folder and the display; after that, each launch takes a folder from
// new_run_directory and its environment from program_options, then waits for a window by title.
// start_connected_orvalis builds on start_orvalis and needs the Device that start_device returns.
// A start that fails throws std::runtime_error, so a measurement does not go on with a program
// that never came up.
const std::string DEVICE_CONFIG = "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|F5;SCROLL_DIR=-1";

} // namespace

// Takes a raw wait status, not an exit code: death by a signal fails the first test, an exit code
// of 1 the second.
bool exited_normally(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// work_ is declared before display_ and so is ready when the display is built from it. options_ is
// a reference, so the caller's Options must outlive the suite.
Suite::Suite(const Options& options)
    : options_(options)
    , work_(make_work_directory())
    , display_(work_)
{
    std::filesystem::create_directories(work_ + "/runtime");
    // XDG_RUNTIME_DIR has to be accessible to its owner alone, whatever the umask gave the new
    // folder.
    std::filesystem::permissions(
        work_ + "/runtime", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

Suite::~Suite()
{
    if (options_.keep)
        std::fprintf(stderr, "work folder kept: %s\n", work_.c_str());
    else
        std::filesystem::remove_all(work_);
}

std::string Suite::make_work_directory()
{
    // mkdtemp overwrites the six X's in place, so this string is both the template and the
    // resulting path.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-bench.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a work folder");
    return pattern;
}

std::string Suite::new_run_directory()
{
    // The counter only goes up, so no two runs of a suite share settings or logs.
    const std::string dir = work_ + "/run-" + std::to_string(++run_counter_);
    std::filesystem::create_directories(dir + "/config");
    return dir;
}

SpawnOptions Suite::program_options(const std::string& dir, const std::string& extra_ports, int log_fd)
{
    SpawnOptions o;
    Environment& env = o.environment;
    // Left in place, these could send a program to another display or through a proxy, or change
    // how it looks, and the figures would depend on the caller's session.
    for (const char* name : {"WAYLAND_DISPLAY", "GOOGLE_ANALYTICS_ID", "GOOGLE_ANALYTICS_API_SECRET", "http_proxy",
             "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "QT_SCALE_FACTOR",
             "QT_STYLE_OVERRIDE", "SESSION_MANAGER"})
        env.unset(name);
    env.set("DISPLAY", display_.name());
    env.set("QT_QPA_PLATFORM", "xcb");
    env.set("XDG_CONFIG_HOME", dir + "/config");
    env.set("XDG_RUNTIME_DIR", work_ + "/runtime");
    env.set("ORVALIS_EXTRA_PORTS", extra_ports);
    o.working_directory = dir;
    o.stdout_fd = log_fd;
    o.stderr_fd = log_fd;
    return o;
}

Device Suite::start_device()
{
    Device device;
    SpawnOptions o;
    o.stdout_fd = device.report->write_fd();
    device.child = Child::spawn({built::devsim, "--config", DEVICE_CONFIG}, o);
    // With the parent's write end closed, the simulator's exit can show as end of input.
    device.report->close_write_end();
    const std::optional<std::string> port = device.report->next_line(5000);
    if (!port || port->empty())
        throw std::runtime_error("the device simulator did not report its port");
    device.port = *port;
    return device;
}

MappedWindow Suite::wait_for_map(const std::string& title, Child& program, const LogFile& log)
{
    const std::optional<MappedWindow> mapped = display_.wait_for_map(title, MAP_TIMEOUT_MS);
    if (!mapped) {
        // The caller gets no chance to stop the program once this throws, so it is killed here
        // first.
        program.kill();
        throw std::runtime_error("no window \"" + title + "\" appeared; the program said:\n" + log.contents());
    }
    return *mapped;
}

Child Suite::start_orvalis(
    const std::string& dir, const std::string& extra_ports, const LogFile& log, MappedWindow* window)
{
    display_.drain();
    Child app = Child::spawn({options_.program}, program_options(dir, extra_ports, log.fd()));
    const MappedWindow dialog = wait_for_map(DIALOG_TITLE, app, log);
    // A mapped window may not handle input yet; the pauses before and after the focus keep Return
    // from arriving too early.
    sleep_ms(SETTLE_MS);
    display_.focus(dialog.window);
    sleep_ms(SETTLE_MS);
    display_.type_key(KEY_RETURN);
    const MappedWindow mapped = wait_for_map(WINDOW_TITLE, app, log);
    if (window)
        *window = mapped;
    return app;
}

// The port list has the focus: End picks its last entry (the extra ports
// follow the system's, so this is the simulator and never a real serial port
// of the machine), Tab moves to Connect, Space presses it.
Child Suite::start_connected_orvalis(Device& device, const LogFile& log)
{
    const std::string dir = new_run_directory();
    MappedWindow window;
    Child app = start_orvalis(dir, device.port, log, &window);
    sleep_ms(SETTLE_MS);
    display_.focus(window.window);
    sleep_ms(SETTLE_MS);
    for (std::uint32_t key : {KEY_END, KEY_TAB, KEY_SPACE}) {
        display_.type_key(key);
        sleep_ms(50);
    }
    // A mapped window does not prove a connection, so the simulator's own report is awaited: first
    // the request, then its answer, up to 5 seconds for each.
    if (!device.report->wait_for_line_starting("RX GET_CONFIG", 5000)
        || !device.report->wait_for_line_starting("TX ", 5000)) {
        app.kill();
        throw std::runtime_error("Orvalis did not connect to the simulator and load; it said:\n" + log.contents());
    }
    // The report shows that the answer was sent, not that Orvalis has processed it, hence the
    // longer pause of 600 ms.
    sleep_ms(2 * SETTLE_MS);
    return app;
}

// The floor has no dialog to pass, so its first window is the one awaited.
Child Suite::start_floor(const std::string& dir, const LogFile& log, MappedWindow* mapped)
{
    display_.drain();
    Child floor = Child::spawn({built::floor_app}, program_options(dir, "", log.fd()));
    const MappedWindow window = wait_for_map(FLOOR_TITLE, floor, log);
    if (mapped)
        *mapped = window;
    return floor;
}

void Suite::alternate(
    int runs, bool warm_up, const std::function<void(bool)>& subject, const std::function<void(bool)>& baseline)
{
    if (warm_up) {
        subject(false);
        baseline(false);
    }
    for (int run = 0; run < runs; ++run) {
        // Three runs go subject, baseline; baseline, subject; subject, baseline. Neither side is
        // always first, so a steady drift in the machine's load does not keep favouring one of
        // them.
        if (run % 2 == 0) {
            subject(true);
            baseline(true);
        } else {
            baseline(true);
            subject(true);
        }
    }
}

} // namespace bench
