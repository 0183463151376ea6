// SPDX-License-Identifier: MIT
// orvalis-devsim: a stand-in for the Orvalis keyboard on a pseudo-terminal.
// See usage_text() in options.cpp for what it does and how to use it.

#include "device.h"
#include "options.h"
#include "pty.h"
#include "simulator.h"
#include "store.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int signal_number)
{
    stop_requested = signal_number;
}

void complain(const std::string& message)
{
    std::cerr << devsim::PROGRAM_NAME << ": " << message << std::endl;
}

// SIGINT, SIGTERM and SIGHUP stay blocked except inside ppoll(), so that
// one arriving at any other moment is not lost between a check of the flag
// and the wait. Returns the mask to wait with.
sigset_t install_signal_handlers()
{
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, s);
    sigset_t wait_mask;
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&wait_mask, s);

    struct sigaction stop { };
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &stop, nullptr);
    return wait_mask;
}

// A closed standard descriptor would be handed out again by the next open,
// and the pty master could end up as "standard output".
void ensure_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0)
            std::abort();
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace devsim;
    ensure_standard_descriptors();

    const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    const ParsedCommandLine parsed = parse_command_line(args);
    switch (parsed.action) {
    case ParsedCommandLine::Action::help:
        std::cout << usage_text() << std::flush;
        return 0;
    case ParsedCommandLine::Action::error:
        complain(parsed.error + "\nTry '" + std::string(PROGRAM_NAME) + " --help' for more information.");
        return 2;
    case ParsedCommandLine::Action::run:
        break;
    }
    const Options& options = parsed.options;

    std::string config(options.config.value_or(std::string(DEFAULT_CONFIG)));
    if (options.store) {
        StoreLoad loaded = load_store(*options.store);
        if (!loaded.error.empty()) {
            complain(loaded.error);
            return 2;
        }
        if (loaded.payload)
            config = std::move(*loaded.payload);
        if (const std::string problem = check_store_writable(*options.store); !problem.empty()) {
            complain("--store: " + problem);
            return 2;
        }
    }
    if (options.link) {
        if (const std::string problem = DeviceLink::check_path(*options.link); !problem.empty()) {
            complain(problem);
            return 2;
        }
    }

    const sigset_t wait_mask = install_signal_handlers();
    try {
        PseudoTerminal pty;
        DeviceLink link;
        if (options.link) {
            if (const std::string problem = link.create(*options.link, pty.device_path()); !problem.empty()) {
                complain(problem);
                return 2;
            }
        }

        std::function<void(const std::string&)> persist;
        if (options.store) {
            persist = [path = *options.store](const std::string& payload) {
                if (const std::string problem = save_store(path, payload); !problem.empty())
                    complain("configuration not saved: " + problem);
            };
        }
        Device device(options.faults, std::move(config), std::move(persist));
        Simulator simulator(pty, link, device, options);

        print_line(pty.device_path());
        std::string banner = "keyboard on " + pty.device_path();
        if (options.link)
            banner += " (link " + *options.link + ")";
        banner += options.baud ? ", " + std::to_string(options.baud) + " baud" : ", unpaced";
        complain(banner);

        return simulator.run(stop_requested, wait_mask);
    } catch (const std::exception& e) {
        complain(e.what());
        return 1;
    }
}
