// The benchmark suite behind `make bench`. Each figure of Orvalis is measured
// against a baseline taken in the same run, subject and baseline alternating,
// and the medians are printed in one table (and, with --report, written to a
// Markdown file together with the machine they were taken on).
//
// Everything that needs a display runs on an Xvfb of the suite's own, which
// the suite watches through its own X connection: it sees each top-level
// window as the server maps it, and types keys through XTEST as a person
// would. The programs run with a settings folder of their own for every run,
// no .env file and no analytics secret.
//
// Usage: bench_suite [--report FILE] [--runs N] [--idle-seconds S]
//                    [--idle-windows W] [--only a,b,...] [--program PATH] [--keep]
// --program measures another build of Orvalis (start-up, memory and idle).

#include "suite/child.h"
#include "suite/display.h"
#include "suite/proc_stats.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bench;

// X keysyms.
constexpr std::uint32_t KEY_RETURN = 0xff0d;
constexpr std::uint32_t KEY_TAB = 0xff09;
constexpr std::uint32_t KEY_END = 0xff57;
constexpr std::uint32_t KEY_SPACE = 0x0020;
constexpr std::uint32_t KEY_Q = 0x0071;
constexpr std::uint32_t KEY_CONTROL_L = 0xffe3;

const std::string DIALOG_TITLE = "Privacy & Analytics";
const std::string WINDOW_TITLE = "Orvalis - Configuration";
const std::string FLOOR_TITLE = "Floor";
const std::string DEVICE_CONFIG = "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|F5;SCROLL_DIR=-1";

constexpr int MAP_TIMEOUT_MS = 20000;
// Time for a program to handle the Expose, paint and settle after its window
// is mapped or focused, before the suite acts on it.
constexpr int SETTLE_MS = 300;

struct Options {
    std::string report;
    int runs = 15;
    int idle_seconds = 30;
    int idle_windows = 3;
    std::set<std::string> only;
    bool keep = false;
    std::string program = ORVALIS_PROGRAM_PATH;
    std::string command_line;

    bool wanted(const std::string& figure) const { return only.empty() || only.count(figure); }
};

struct Quartiles {
    double q1 = 0, median = 0, q3 = 0;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const double position = p * double(values.size() - 1);
    const std::size_t below = std::size_t(std::floor(position));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - double(below));
}

Quartiles quartiles(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    return {percentile(values, 0.25), percentile(values, 0.5), percentile(values, 0.75)};
}

std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string spread(const Quartiles& q, const char* pattern)
{
    return format(pattern, q.median) + " (quartiles " + format(pattern, q.q1) + " to " + format(pattern, q.q3) + ")";
}

// One line of the table.
struct Row {
    std::string figure;
    std::string orvalis;
    std::string baseline;
    std::string comparison;
    std::string target;
    std::optional<bool> met; // none: shown for reference, no target
};

// A paragraph on how a figure was measured, for the report.
struct Method {
    std::string figure;
    std::string text;
};

// A local endpoint that accepts connections and never answers.
class SilentEndpoint {
public:
    SilentEndpoint()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1: " + std::string(std::strerror(errno)));
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    SilentEndpoint(const SilentEndpoint&) = delete;
    SilentEndpoint& operator=(const SilentEndpoint&) = delete;
    ~SilentEndpoint()
    {
        drop_connections();
        close(fd_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mp/collect"; }

    // Waits for a request to have come in whole up to its headers; it then
    // stays unanswered.
    bool wait_for_request(int timeout_ms)
    {
        const std::int64_t deadline = now_ns() + std::int64_t(timeout_ms) * 1000000;
        pollfd listening{fd_, POLLIN, 0};
        if (poll(&listening, 1, timeout_ms) <= 0)
            return false;
        const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return false;
        connections_.push_back(connection);
        std::string received;
        while (received.find("\r\n\r\n") == std::string::npos) {
            const int left = int((deadline - now_ns()) / 1000000);
            pollfd p{connection, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                return false;
            char buffer[4096];
            const ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            received.append(buffer, std::size_t(got));
        }
        return received.compare(0, 5, "POST ") == 0;
    }

    // Closes every connection, including those still waiting to be accepted.
    void drop_connections()
    {
        for (int c : connections_)
            close(c);
        connections_.clear();
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                break;
            close(c);
        }
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> connections_;
};

// The device simulator, its port and its report.
struct Device {
    Child child;
    std::unique_ptr<LineReader> report = std::make_unique<LineReader>();
    std::string port;
};

bool exited_normally(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Suite {
public:
    explicit Suite(const Options& options)
        : options_(options)
        , work_(make_work_directory())
        , display_(work_)
    {
        std::filesystem::create_directories(work_ + "/runtime");
        std::filesystem::permissions(
            work_ + "/runtime", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    }
    ~Suite()
    {
        if (options_.keep)
            std::fprintf(stderr, "work folder kept: %s\n", work_.c_str());
        else
            std::filesystem::remove_all(work_);
    }

    std::vector<Row> rows;
    std::vector<Method> methods;
    std::vector<std::string> notes;

    void startup();
    void memory();
    void exchange();
    void idle();
    void exit_with_post();

private:
    static std::string make_work_directory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-bench.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a work folder");
        return pattern;
    }

    // A fresh folder for one run of a program: its working directory, with an
    // empty settings folder inside.
    std::string new_run_directory()
    {
        const std::string dir = work_ + "/run-" + std::to_string(++run_counter_);
        std::filesystem::create_directories(dir + "/config");
        return dir;
    }

    SpawnOptions program_options(const std::string& dir, const std::string& extra_ports, int log_fd)
    {
        SpawnOptions o;
        Environment& env = o.environment;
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

    Device start_device()
    {
        Device device;
        SpawnOptions o;
        o.stdout_fd = device.report->write_fd();
        device.child = Child::spawn({ORVALIS_DEVSIM_PATH, "--config", DEVICE_CONFIG}, o);
        device.report->close_write_end();
        const std::optional<std::string> port = device.report->next_line(5000);
        if (!port || port->empty())
            throw std::runtime_error("the device simulator did not report its port");
        device.port = *port;
        return device;
    }

    MappedWindow wait_for_map(const std::string& title, Child& program, const LogFile& log)
    {
        const std::optional<MappedWindow> mapped = display_.wait_for_map(title, MAP_TIMEOUT_MS);
        if (!mapped) {
            program.kill();
            throw std::runtime_error("no window \"" + title + "\" appeared; the program said:\n" + log.contents());
        }
        return *mapped;
    }

    // Orvalis as a person starts it: the consent dialog passed with Return,
    // then the simulator's port (the last in the list) picked and Connect
    // pressed with the keyboard; returns once the configuration was loaded.
    Child start_connected_orvalis(Device& device, const LogFile& log)
    {
        const std::string dir = new_run_directory();
        display_.drain();
        Child app = Child::spawn({options_.program}, program_options(dir, device.port, log.fd()));
        const MappedWindow dialog = wait_for_map(DIALOG_TITLE, app, log);
        sleep_ms(SETTLE_MS);
        display_.focus(dialog.window);
        sleep_ms(SETTLE_MS);
        display_.type_key(KEY_RETURN);
        const MappedWindow window = wait_for_map(WINDOW_TITLE, app, log);
        sleep_ms(SETTLE_MS);
        display_.focus(window.window);
        sleep_ms(SETTLE_MS);
        // The port list has the focus: End picks its last entry (the extra
        // ports follow the system's, so this is the simulator and never a real
        // serial port of the machine), Tab moves to Connect, Space presses it.
        for (std::uint32_t key : {KEY_END, KEY_TAB, KEY_SPACE}) {
            display_.type_key(key);
            sleep_ms(50);
        }
        if (!device.report->wait_for_line_starting("RX GET_CONFIG", 5000)
            || !device.report->wait_for_line_starting("TX ", 5000)) {
            app.kill();
            throw std::runtime_error("Orvalis did not connect to the simulator and load; it said:\n" + log.contents());
        }
        sleep_ms(2 * SETTLE_MS);
        return app;
    }

    Child start_floor(const std::string& dir, const LogFile& log, MappedWindow* mapped = nullptr)
    {
        display_.drain();
        Child floor = Child::spawn({BENCH_FLOOR_PATH}, program_options(dir, "", log.fd()));
        const MappedWindow window = wait_for_map(FLOOR_TITLE, floor, log);
        if (mapped)
            *mapped = window;
        return floor;
    }

    // Alternates subject and baseline: ABBA ABBA ..., after one warm-up run
    // of each whose figures are not kept (the argument says whether they are).
    static void alternate(
        int runs, bool warm_up, const std::function<void(bool)>& subject, const std::function<void(bool)>& baseline)
    {
        if (warm_up) {
            subject(false);
            baseline(false);
        }
        for (int run = 0; run < runs; ++run) {
            if (run % 2 == 0) {
                subject(true);
                baseline(true);
            } else {
                baseline(true);
                subject(true);
            }
        }
    }

    const Options& options_;
    std::string work_;
    VirtualDisplay display_;
    int run_counter_ = 0;
};

void Suite::startup()
{
    // Twice the runs of the other figures: a run is short, and elapsed time
    // is what a busy machine disturbs most.
    const int runs = 2 * options_.runs;
    std::printf("start-up: %d runs each of Orvalis and the floor...\n", runs);
    std::fflush(stdout);
    std::vector<double> orvalis_ms, floor_ms;
    std::vector<double> orvalis_cpu_ms, floor_cpu_ms;
    const auto run = [&](const std::string& program, const std::string& title, bool counted, std::vector<double>& out,
                         std::vector<double>& cpu_out) {
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        display_.drain();
        Child child = Child::spawn({program}, program_options(dir, "", log.fd()));
        const MappedWindow mapped = wait_for_map(title, child, log);
        // The CPU time the program has used by now: less disturbed by the
        // rest of the machine than the elapsed time.
        const std::optional<CpuSample> cpu = cpu_sample(child.pid());
        if (counted) {
            out.push_back(ms_between(child.started_ns(), mapped.mapped_ns));
            cpu_out.push_back(cpu ? double(cpu_delta(CpuSample{}, *cpu).run_ns) / 1e6 : 0.0);
        }
        child.kill();
        display_.drain();
    };
    alternate(
        runs, true, [&](bool counted) { run(options_.program, DIALOG_TITLE, counted, orvalis_ms, orvalis_cpu_ms); },
        [&](bool counted) { run(BENCH_FLOOR_PATH, FLOOR_TITLE, counted, floor_ms, floor_cpu_ms); });

    const Quartiles o = quartiles(orvalis_ms);
    const Quartiles f = quartiles(floor_ms);
    const Quartiles oc = quartiles(orvalis_cpu_ms);
    const Quartiles fc = quartiles(floor_cpu_ms);
    const double ratio = o.median / f.median;
    std::printf("  Orvalis %s, floor %s\n", spread(o, "%.1f ms").c_str(), spread(f, "%.1f ms").c_str());
    std::printf("  CPU time by then: Orvalis %s, floor %s; ratio %.2f\n", spread(oc, "%.1f ms").c_str(),
        spread(fc, "%.1f ms").c_str(), oc.median / fc.median);
    rows.push_back({"Start-up until the consent dialog is mapped", format("%.1f ms", o.median),
        format("%.1f ms", f.median), format("%.2fx", ratio), "at most 1.25x", ratio <= 1.25});
    rows.push_back({"CPU time used by then (all threads)", format("%.1f ms", oc.median), format("%.1f ms", fc.median),
        format("%.2fx", oc.median / fc.median), "for reference", std::nullopt});
    methods.push_back({"Start-up",
        "From just before the fork of the program until the X server maps its first top-level window (the "
        "consent dialog \""
            + DIALOG_TITLE
            + "\"; the floor's only window), as seen by the suite's own connection "
              "to the Xvfb, which selects SubstructureNotify on the root window; there is no window manager, so the "
              "server maps and exposes the window at once. Each run has an empty settings folder and no extra ports; "
              "the program is killed after each measurement. Median of "
            + std::to_string(runs)
            + " runs each, alternating with the floor, after one uncounted warm-up run of each. Orvalis "
            + spread(o, "%.1f ms") + ", floor " + spread(f, "%.1f ms")
            + ". The CPU time the process had used "
              "when its window was mapped (all threads, /proc/PID/task/*/schedstat), which a busy machine disturbs "
              "less: Orvalis "
            + spread(oc, "%.1f ms") + ", floor " + spread(fc, "%.1f ms")
            + format(", ratio %.2f.", oc.median / fc.median)});
}

void Suite::memory()
{
    std::printf("memory: %d runs each of Orvalis (connected and loaded) and the floor...\n", options_.runs);
    std::fflush(stdout);
    std::vector<double> orvalis_mib;
    std::vector<double> floor_mib;
    const auto orvalis = [&](bool) {
        Device device = start_device();
        LogFile log(work_ + "/memory-orvalis.log");
        Child app = start_connected_orvalis(device, log);
        const std::optional<std::int64_t> hwm = status_kib(app.pid(), "VmHWM");
        if (!hwm)
            throw std::runtime_error("cannot read VmHWM of Orvalis");
        orvalis_mib.push_back(double(*hwm) / 1024.0);
        app.kill();
        device.child.terminate();
        display_.drain();
    };
    const auto floor = [&](bool) {
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        MappedWindow window;
        Child floor_program = start_floor(dir, log, &window);
        sleep_ms(SETTLE_MS);
        display_.focus(window.window);
        sleep_ms(3 * SETTLE_MS);
        const std::optional<std::int64_t> hwm = status_kib(floor_program.pid(), "VmHWM");
        if (!hwm)
            throw std::runtime_error("cannot read VmHWM of the floor");
        floor_mib.push_back(double(*hwm) / 1024.0);
        floor_program.kill();
        display_.drain();
    };
    alternate(options_.runs, false, orvalis, floor);

    const Quartiles o = quartiles(orvalis_mib);
    const Quartiles f = quartiles(floor_mib);
    const double difference = o.median - f.median;
    std::printf("  Orvalis %s, floor %s\n", spread(o, "%.2f MiB").c_str(), spread(f, "%.2f MiB").c_str());
    rows.push_back({"Peak resident memory, connected and loaded", format("%.1f MiB", o.median),
        format("%.1f MiB", f.median), format("%+.1f MiB", difference), "at most +8 MiB", difference <= 8.0});
    methods.push_back({"Memory",
        "VmHWM (peak resident set) from /proc/PID/status. Orvalis is driven as a person would: the consent "
        "dialog is passed with Return, the simulator's port (the only extra port, last in the list) is picked "
        "with End, Tab moves to Connect and Space presses it; VmHWM is read 0.6 s after the simulator has "
        "answered the GET_CONFIG that follows the connection (analytics stay off: nothing is posted without a "
        "secret). The floor is read 0.9 s after its window was mapped and focused. Median of "
            + std::to_string(options_.runs) + " runs each, alternating. Orvalis " + spread(o, "%.2f MiB") + ", floor "
            + spread(f, "%.2f MiB") + "."});
}

void Suite::exchange()
{
    std::printf("exchange: bench_exchange against the simulator...\n");
    std::fflush(stdout);
    const std::string dir = new_run_directory();
    LogFile errors(dir + "/errors.log");
    LineReader output;
    SpawnOptions o = program_options(dir, "", errors.fd());
    o.environment.set("QT_QPA_PLATFORM", "offscreen");
    o.stdout_fd = output.write_fd();
    Child child = Child::spawn({BENCH_EXCHANGE_PATH}, o);
    output.close_write_end();

    std::vector<std::string> lines;
    while (std::optional<std::string> line = output.next_line(120000))
        lines.push_back(*line);
    if (!child.wait_for_exit(10000) || !exited_normally(child.exit_status()))
        throw std::runtime_error("bench_exchange failed:\n" + errors.contents());

    int runs = 0;
    struct Exchange {
        const char* name;
        const char* pattern;
        double measured = -1, wire = 0, overhead = 0;
        long long bytes = 0;
    };
    Exchange load{"Load from KB", "  Load from KB: %lf ms, wire time %lf ms (%lld bytes): overhead %lf ms"};
    Exchange save{"Save to KB", "  Save to KB: %lf ms, wire time %lf ms (%lld bytes): overhead %lf ms"};
    for (const std::string& line : lines) {
        std::printf("  %s\n", line.c_str());
        std::sscanf(line.c_str(), "exchange at 115200 baud, median of %d runs", &runs);
        for (Exchange* e : {&load, &save}) {
            double measured = 0, wire = 0, overhead = 0;
            long long bytes = 0;
            if (std::sscanf(line.c_str(), e->pattern, &measured, &wire, &bytes, &overhead) == 4) {
                e->measured = measured;
                e->wire = wire;
                e->bytes = bytes;
                e->overhead = overhead;
            }
        }
    }
    for (const Exchange* e : {&load, &save}) {
        if (e->measured < 0)
            throw std::runtime_error("cannot read the figures of bench_exchange");
        rows.push_back(
            {std::string(e->name) + " at 115200 baud", format("%.2f ms", e->measured), format("%.2f ms wire", e->wire),
                format("%+.2f ms", e->overhead), "overhead at most 3 ms", e->overhead <= 3.0});
    }
    methods.push_back({"Exchange",
        "bench_exchange: the Orvalis window (offscreen) connected to the simulator at 115200 baud; the time from "
        "a click on Load from KB or Save to KB until the final status text, against the time the request and the "
        "reply need on the wire (10 bits a byte). Load and Save alternate; median of "
            + std::to_string(runs) + " runs each."});
}

void Suite::idle()
{
    std::printf("idle: %d windows of %d s, Orvalis (connected) and the floor side by side...\n", options_.idle_windows,
        options_.idle_seconds);
    std::fflush(stdout);
    Device device = start_device();
    LogFile orvalis_log(work_ + "/idle-orvalis.log");
    Child app = start_connected_orvalis(device, orvalis_log);
    const std::string floor_dir = new_run_directory();
    LogFile floor_log(floor_dir + "/output.log");
    Child floor = start_floor(floor_dir, floor_log);
    // Let the connection's after-effects and the first paints pass.
    sleep_ms(2000);

    std::vector<double> orvalis_cpu, floor_cpu, orvalis_wakeups, floor_wakeups;
    std::int64_t orvalis_ticks = 0, floor_ticks = 0;
    int orvalis_ended = 0, floor_ended = 0;
    int device_requests = 0;
    for (int w = 0; w < options_.idle_windows; ++w) {
        const std::optional<CpuSample> a0 = cpu_sample(app.pid());
        const std::optional<CpuSample> f0 = cpu_sample(floor.pid());
        const std::int64_t t0 = now_ns();
        sleep_ms(options_.idle_seconds * 1000);
        const std::optional<CpuSample> a1 = cpu_sample(app.pid());
        const std::optional<CpuSample> f1 = cpu_sample(floor.pid());
        const double seconds = ms_between(t0, now_ns()) / 1000.0;
        if (!a0 || !a1 || !f0 || !f1)
            throw std::runtime_error("a program ended while idle");
        const CpuDelta a = cpu_delta(*a0, *a1);
        const CpuDelta f = cpu_delta(*f0, *f1);
        orvalis_cpu.push_back(double(a.run_ns) / 1e9 / seconds * 100.0);
        floor_cpu.push_back(double(f.run_ns) / 1e9 / seconds * 100.0);
        orvalis_wakeups.push_back(double(a.wakeups) / seconds);
        floor_wakeups.push_back(double(f.wakeups) / seconds);
        orvalis_ticks += a.ticks;
        floor_ticks += f.ticks;
        orvalis_ended += a.ended_threads;
        floor_ended += f.ended_threads;
        std::printf("  window %d: Orvalis %.4f%% of a core, %.2f wake-ups/s (%d threads, %d ended); floor %.4f%%, "
                    "%.2f/s (%d threads, %d ended)\n",
            w + 1, orvalis_cpu.back(), orvalis_wakeups.back(), a.threads, a.ended_threads, floor_cpu.back(),
            floor_wakeups.back(), f.threads, f.ended_threads);
        std::fflush(stdout);
    }
    while (std::optional<std::string> line = device.report->next_line(0)) {
        if (line->compare(0, 3, "RX ") == 0)
            ++device_requests;
    }

    const Quartiles oc = quartiles(orvalis_cpu), fc = quartiles(floor_cpu);
    const Quartiles ow = quartiles(orvalis_wakeups), fw = quartiles(floor_wakeups);
    const double window_ms = options_.idle_seconds * 1000.0 / 100.0; // 1% of a core over one window, in ms
    rows.push_back({"Idle CPU, connected (" + std::to_string(options_.idle_seconds) + " s windows)",
        format("%.3f%%", oc.median) + format(" (%.1f ms)", oc.median * window_ms),
        format("%.3f%%", fc.median) + format(" (%.1f ms)", fc.median * window_ms),
        format("%+.3f points", oc.median - fc.median), "under 0.1% of a core", oc.median < 0.1});
    rows.push_back({"Idle wake-ups, connected", format("%.2f/s", ow.median), format("%.2f/s", fw.median),
        format("%+.2f/s", ow.median - fw.median), "none of our own (under +0.1/s)",
        ow.median - fw.median < 0.1 && device_requests == 0});
    const double total_seconds = double(options_.idle_windows * options_.idle_seconds);
    notes.push_back("While idle the simulator received " + std::to_string(device_requests)
        + " requests from Orvalis (any would mean polling of the device). Clock ticks (utime + stime, "
          "whole process) over all "
        + std::to_string(int(total_seconds)) + " s: Orvalis " + std::to_string(orvalis_ticks) + ", floor "
        + std::to_string(floor_ticks) + " (1 tick = " + std::to_string(1000 / ticks_per_second())
        + " ms). Threads that ended while idle: Orvalis " + std::to_string(orvalis_ended) + ", floor "
        + std::to_string(floor_ended) + " (each counted as one wake-up).");
    methods.push_back({"Idle",
        "Orvalis connected to the simulator and loaded (as for the memory figure) and the floor, both idle side "
        "by side on the same display, from 2 s after the load, over "
            + std::to_string(options_.idle_windows) + " consecutive windows of " + std::to_string(options_.idle_seconds)
            + " s; medians over the windows. CPU time is the first field of "
              "/proc/PID/task/*/schedstat (nanoseconds on a CPU) and wake-ups are the voluntary and involuntary "
              "context switches (/proc/PID/task/*/status), both taken thread by thread and summed; a thread that "
              "ended within a window counts as one wake-up. The simulator's report shows whether Orvalis sent it "
              "anything meanwhile. Hardware counters (perf stat -e instructions) are not available on this "
              "machine, so instructions are not counted."});
}

void Suite::exit_with_post()
{
    std::printf("exit: %d runs each of the Orvalis window with a post in flight and the floor...\n", options_.runs);
    std::fflush(stdout);
    SilentEndpoint endpoint;
    std::vector<double> orvalis_ms;
    std::vector<double> floor_ms;
    const auto close_with_ctrl_q
        = [&](Child& child, const MappedWindow& window, const LogFile& log, bool counted, std::vector<double>& out) {
              display_.focus(window.window);
              sleep_ms(SETTLE_MS);
              const std::int64_t sent = now_ns();
              display_.type_key(KEY_Q, {KEY_CONTROL_L});
              const std::optional<std::int64_t> ended = child.wait_for_exit(5000);
              if (!ended)
                  throw std::runtime_error("the program did not end within 5 s of Ctrl+Q:\n" + log.contents());
              if (!exited_normally(child.exit_status()))
                  throw std::runtime_error("the program did not exit with 0 after Ctrl+Q:\n" + log.contents());
              if (counted)
                  out.push_back(ms_between(sent, *ended));
              display_.drain();
          };
    const auto orvalis = [&](bool counted) {
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        display_.drain();
        Child app = Child::spawn({BENCH_EXIT_APP_PATH, endpoint.url()}, program_options(dir, "", log.fd()));
        const MappedWindow window = wait_for_map(WINDOW_TITLE, app, log);
        if (!endpoint.wait_for_request(5000))
            throw std::runtime_error("the app_start post did not arrive:\n" + log.contents());
        sleep_ms(SETTLE_MS);
        close_with_ctrl_q(app, window, log, counted, orvalis_ms);
        endpoint.drop_connections();
    };
    const auto floor = [&](bool counted) {
        const std::string dir = new_run_directory();
        LogFile log(dir + "/output.log");
        MappedWindow window;
        Child floor_program = start_floor(dir, log, &window);
        sleep_ms(SETTLE_MS);
        close_with_ctrl_q(floor_program, window, log, counted, floor_ms);
    };
    alternate(options_.runs, true, orvalis, floor);

    const Quartiles o = quartiles(orvalis_ms);
    const Quartiles f = quartiles(floor_ms);
    std::printf("  Orvalis %s, floor %s\n", spread(o, "%.1f ms").c_str(), spread(f, "%.1f ms").c_str());
    rows.push_back({"Exit (Ctrl+Q) with a post in flight", format("%.1f ms", o.median), format("%.1f ms", f.median),
        format("%+.1f ms", o.median - f.median), "under 100 ms", o.median < 100.0});
    methods.push_back({"Exit",
        "bench_exit_app, a harness that links Orvalis's libraries: a tracker aimed at a local endpoint that "
        "accepts the connection and never answers, tracking on, app_start posted, the configuration window "
        "shown. Once the post has arrived unanswered, the window is focused and Ctrl+Q is typed through XTEST "
        "(File > Exit, which posts app_close on the way out); measured from the key until the process has ended "
        "(its pidfd reports it). The floor is closed the same way (its Ctrl+Q closes its window). Both must exit "
        "with status 0. Median of "
            + std::to_string(options_.runs)
            + " runs each, alternating, after one uncounted warm-up run of each. Orvalis " + spread(o, "%.1f ms")
            + ", floor " + spread(f, "%.1f ms") + "."});
}

std::string first_line_of(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            const std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Machine {
    std::string cpu;
    long cores = 0;
    std::string kernel;
    std::string qt;
    std::string date;
    std::string load_before;
    std::string load_after;
};

Machine describe_machine()
{
    Machine m;
    m.cpu = first_line_of("/proc/cpuinfo", "model name");
    m.cores = sysconf(_SC_NPROCESSORS_ONLN);
    utsname u{};
    uname(&u);
    m.kernel = std::string(u.sysname) + " " + u.release;
    m.qt = qVersion();
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    m.date = date;
    m.load_before = load_average();
    return m;
}

std::string met_text(const std::optional<bool>& met)
{
    return !met ? "-" : *met ? "yes" : "NO";
}

void print_table(const std::vector<Row>& rows)
{
    const char* header[] = {"Figure", "Orvalis", "Baseline", "Ratio / difference", "Target", "Met"};
    std::size_t widths[6];
    for (int i = 0; i < 6; ++i)
        widths[i] = std::strlen(header[i]);
    for (const Row& r : rows) {
        const std::string cells[] = {r.figure, r.orvalis, r.baseline, r.comparison, r.target, met_text(r.met)};
        for (int i = 0; i < 6; ++i)
            widths[i] = std::max(widths[i], cells[i].size());
    }
    const auto line = [&](const std::string(&cells)[6]) {
        for (int i = 0; i < 6; ++i)
            std::printf("%s%-*s", i ? "  " : "", int(widths[i]), cells[i].c_str());
        std::printf("\n");
    };
    std::printf("\n");
    line({header[0], header[1], header[2], header[3], header[4], header[5]});
    line({std::string(widths[0], '-'), std::string(widths[1], '-'), std::string(widths[2], '-'),
        std::string(widths[3], '-'), std::string(widths[4], '-'), std::string(widths[5], '-')});
    for (const Row& r : rows)
        line({r.figure, r.orvalis, r.baseline, r.comparison, r.target, met_text(r.met)});
}

void write_report(const std::string& path, const Options& options, const Machine& machine, const Suite& suite)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder);
    std::ofstream out(path);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << "# Performance\n\n"
        << "Written by `make bench`, which builds the project and runs `build/dev/" << options.command_line
        << "`. Each figure of Orvalis is measured against a baseline taken in the same run, subject and baseline "
        << "alternating, and the table gives medians. Run it again to update this page; the figures below are "
        << "from one run. Elapsed times on a machine shared with other work vary from run to run; the CPU time "
        << "row beside the start-up figure is the steadier cross-check.\n\n"
        << "| Figure | Orvalis | Baseline | Ratio / difference | Target | Met |\n"
        << "|---|---|---|---|---|---|\n";
    for (const Row& r : suite.rows)
        out << "| " << r.figure << " | " << r.orvalis << " | " << r.baseline << " | " << r.comparison << " | "
            << r.target << " | " << (r.met && !*r.met ? "**no**" : met_text(r.met)) << " |\n";
    out << "\n## Machine\n\n"
        << "- Date: " << machine.date << "\n"
        << "- CPU: " << machine.cpu << ", " << machine.cores << " cores\n"
        << "- Kernel: " << machine.kernel << "\n"
        << "- Qt: " << machine.qt << " (xcb platform on Xvfb, no window manager)\n"
        << "- Load average (1, 5, 15 min) before the run: " << machine.load_before << "; after: " << machine.load_after
        << "\n"
        << "- Command: `make bench`\n"
        << "\n## The floor\n\n"
        << "The baseline of start-up, memory, idle and exit is `bench_floor` (bench/floor.cpp), built in the same "
        << "tree: a bare QApplication with one 400x400 QWidget holding one QLabel, shown, and the event loop "
        << "(plus a Ctrl+Q shortcut that closes the window, so that it can be closed as Orvalis is). It is what "
        << "any Qt Widgets program of this kind costs; what Orvalis adds is the difference.\n"
        << "\n## The programs\n\n"
        << "- `bench_suite` (bench/suite/): starts an Xvfb of its own, runs everything below on it and writes "
        << "this page.\n"
        << "- `orvalis`: the program itself, for start-up, memory and idle; every run gets an empty settings "
        << "folder, no .env file and no analytics secret (so nothing is ever posted), and the simulator's port "
        << "through ORVALIS_EXTRA_PORTS where a keyboard is needed.\n"
        << "- `orvalis-devsim`: the simulated keyboard at 115200 baud.\n"
        << "- `bench_floor` (bench/floor.cpp): the floor.\n"
        << "- `bench_exit_app` (bench/exit_app.cpp): the configuration window with a usage post in flight to a "
        << "local endpoint, for the exit figure (the program itself posts only to the real analytics host).\n"
        << "- `bench_exchange` (bench/bench_exchange.cpp): Load and Save against the wire time.\n"
        << "\n## How each figure is measured\n\n";
    for (const Method& m : suite.methods)
        out << "- **" << m.figure << ".** " << m.text << "\n";
    if (!suite.notes.empty()) {
        out << "\n## Notes\n\n";
        for (const std::string& n : suite.notes)
            out << "- " << n << "\n";
    }
}

Options parse_options(int argc, char* argv[])
{
    Options o;
    o.command_line = "bench_suite";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        o.command_line += " " + a;
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            o.command_line += std::string(" ") + argv[i + 1];
            return argv[++i];
        };
        if (a == "--report")
            o.report = value();
        else if (a == "--runs")
            o.runs = std::max(1, std::stoi(value()));
        else if (a == "--idle-seconds")
            o.idle_seconds = std::max(1, std::stoi(value()));
        else if (a == "--idle-windows")
            o.idle_windows = std::max(1, std::stoi(value()));
        else if (a == "--only") {
            std::istringstream list(value());
            std::string name;
            while (std::getline(list, name, ','))
                o.only.insert(name);
        } else if (a == "--program")
            o.program = value();
        else if (a == "--keep")
            o.keep = true;
        else
            throw std::runtime_error("unknown option " + a
                + "\nusage: bench_suite [--report FILE] [--runs N] [--idle-seconds S] "
                  "[--idle-windows W] [--only startup,memory,exchange,idle,exit] [--program PATH] "
                  "[--keep]");
    }
    return o;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        const Options options = parse_options(argc, argv);
        Machine machine = describe_machine();
        std::printf("Orvalis benchmarks: %s, %ld cores, %s, Qt %s; load average %s\n", machine.cpu.c_str(),
            machine.cores, machine.kernel.c_str(), machine.qt.c_str(), machine.load_before.c_str());
        std::fflush(stdout);
        const std::int64_t started = now_ns();
        Suite suite(options);
        if (options.wanted("startup"))
            suite.startup();
        if (options.wanted("memory"))
            suite.memory();
        if (options.wanted("exchange"))
            suite.exchange();
        if (options.wanted("idle"))
            suite.idle();
        if (options.wanted("exit"))
            suite.exit_with_post();
        machine.load_after = load_average();

        print_table(suite.rows);
        for (const std::string& n : suite.notes)
            std::printf("\n%s\n", n.c_str());
        std::printf("\n%.0f s in all; load average after: %s\n", ms_between(started, now_ns()) / 1000.0,
            machine.load_after.c_str());
        if (!options.report.empty()) {
            write_report(options.report, options, machine, suite);
            std::printf("written to %s\n", options.report.c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_suite: %s\n", e.what());
        return 1;
    }
}
