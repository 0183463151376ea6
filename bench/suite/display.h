// SPDX-License-Identifier: MIT
#pragma once

// A virtual X display of the suite's own (an Xvfb started for the run) and a
// connection to it that watches the root window: every top-level window that
// a program maps or unmaps is reported with the moment the suite saw it, and
// keys can be typed through the XTEST extension as if on a real keyboard.

#include "suite/child.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct MappedWindow {
    xcb_window_t window = 0;
    std::int64_t mapped_ns = 0; // CLOCK_MONOTONIC when the MapNotify arrived
};

class VirtualDisplay {
public:
    // Starts Xvfb and connects. Throws std::runtime_error.
    explicit VirtualDisplay(const std::string& work_directory);
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

    // Forgets every event so far (after a round trip, so that the server has
    // sent all it had).
    void drain();

    // Waits for a top-level window with this exact title to be mapped.
    std::optional<MappedWindow> wait_for_map(const std::string& title, int timeout_ms);

    // Waits for a top-level window to be unmapped (or destroyed); returns
    // CLOCK_MONOTONIC when the suite saw it go.
    std::optional<std::int64_t> wait_for_unmap(xcb_window_t window, int timeout_ms);

    // Gives the window the keyboard focus, as a window manager would.
    void focus(xcb_window_t window);

    // Presses and releases a key, with the modifiers held around it; keys are
    // X keysyms (XK_Return is 0xff0d, XK_Control_L 0xffe3, ...).
    void type_key(std::uint32_t keysym, const std::vector<std::uint32_t>& modifiers = {});

    // Sends everything queued to the server.
    void flush();

private:
    // Reads events until `match` (given each event and the time it was read)
    // returns a value, the connection fails or the time-out runs out.
    template <typename Result, typename Match> std::optional<Result> next_event(int timeout_ms, Match match);

    xcb_keycode_t keycode_for(std::uint32_t keysym);
    std::string window_title(xcb_window_t window);
    void fake_key(bool press, xcb_keycode_t code);

    std::unique_ptr<LogFile> log_;
    Child server_;
    std::string name_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::vector<std::uint32_t> keysyms_;
    int keysyms_per_keycode_ = 0;
    xcb_keycode_t min_keycode_ = 0;
};

} // namespace bench
