// SPDX-License-Identifier: MIT
#pragma once

// The pseudo-terminal the simulator answers on, and the optional symbolic
// link to its device end.

#include <string>

namespace devsim {

// A pty pair. The simulator uses the master end (non-blocking); clients open
// the device (slave) end by its path. The simulator keeps its own descriptor
// of the device end open, so that the pty lives on while clients open and
// close it, and the master never reads EIO between two clients. The device
// end is in raw mode.
class PseudoTerminal {
public:
    // Throws std::system_error if the pty cannot be set up.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    int device() const { return device_; }
    const std::string& device_path() const { return device_path_; }

    // Bytes waiting in the device end for a client to read.
    int pending_for_client() const;

    void close();

private:
    int master_ = -1;
    int device_ = -1;
    std::string device_path_;
};

// A symbolic link to the device end, removed again on destruction if it
// still points there.
class DeviceLink {
public:
    DeviceLink() = default;
    ~DeviceLink() { remove(); }
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Empty if a link may be made at `path`, otherwise why not: only a
    // missing file or an existing symbolic link is replaced.
    static std::string check_path(const std::string& path);

    // Makes `path` point to `target`, replacing a symbolic link in one step.
    // Returns an empty string on success, otherwise what went wrong.
    std::string create(const std::string& path, const std::string& target);

    void remove();

private:
    std::string path_;
    std::string target_;
};

} // namespace devsim
