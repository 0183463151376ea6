// SPDX-License-Identifier: MIT
#pragma once

// The benchmark suite: what every measurement shares (the options, a work
// folder, the virtual display, starting the programs as a person would, the
// alternation of subject and baseline) and what they leave behind (the rows
// of the table, how each figure was measured, notes). Each measurement is a
// member defined in a file of its own: startup.cpp, memory.cpp, exchange.cpp,
// idle.cpp and exit.cpp.

#include "suite/built_paths.h"
#include "suite/child.h"
#include "suite/display.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bench {

// X keysyms.
constexpr std::uint32_t KEY_RETURN = 0xff0d;
constexpr std::uint32_t KEY_TAB = 0xff09;
constexpr std::uint32_t KEY_END = 0xff57;
constexpr std::uint32_t KEY_SPACE = 0x0020;
constexpr std::uint32_t KEY_Q = 0x0071;
constexpr std::uint32_t KEY_CONTROL_L = 0xffe3;

inline const std::string DIALOG_TITLE = "Privacy & Analytics";
inline const std::string WINDOW_TITLE = "Orvalis - Configuration";
inline const std::string FLOOR_TITLE = "Floor";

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
    std::string program = built::program;
    std::string command_line;

    bool wanted(const std::string& figure) const { return only.empty() || only.count(figure); }
};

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

// A table that breaks a figure down, for the report.
struct Detail {
    std::string title;
    std::string text;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// The device simulator, its port and its report.
struct Device {
    Child child;
    std::unique_ptr<LineReader> report = std::make_unique<LineReader>();
    std::string port;
};

bool exited_normally(int status);

class Suite {
public:
    explicit Suite(const Options& options);
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;
    ~Suite();

    std::vector<Row> rows;
    std::vector<Method> methods;
    std::vector<Detail> details;
    std::vector<std::string> notes;

    void startup();
    void memory();
    void exchange();
    void idle();
    void exit_times();

private:
    // A fresh folder for one run of a program: its working directory, with an
    // empty settings folder inside.
    std::string new_run_directory();
    // A program's environment on the suite's display, with the settings
    // folder of `dir`, no analytics identifiers, no proxy and `extra_ports`.
    SpawnOptions program_options(const std::string& dir, const std::string& extra_ports, int log_fd);
    Device start_device();
    MappedWindow wait_for_map(const std::string& title, Child& program, const LogFile& log);
    // Orvalis started, its consent dialog passed with Return (so analytics
    // stay off) and its window mapped.
    Child start_orvalis(
        const std::string& dir, const std::string& extra_ports, const LogFile& log, MappedWindow* window = nullptr);
    // Orvalis as a person starts it and connects to the simulator; returns
    // once the configuration was loaded.
    Child start_connected_orvalis(Device& device, const LogFile& log);
    Child start_floor(const std::string& dir, const LogFile& log, MappedWindow* mapped = nullptr);

    // Alternates subject and baseline: ABBA ABBA ..., after one warm-up run
    // of each whose figures are not kept (the argument says whether they are).
    static void alternate(
        int runs, bool warm_up, const std::function<void(bool)>& subject, const std::function<void(bool)>& baseline);

    static std::string make_work_directory();

    const Options& options_;
    std::string work_;
    VirtualDisplay display_;
    int run_counter_ = 0;
};

} // namespace bench
