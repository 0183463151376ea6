// SPDX-License-Identifier: MIT
#include "suite/display.h"

#include <xcb/xtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace bench {

namespace {

// Runs a private X server and acts as both observer and keyboard for the programs shown on it. The
// constructor starts Xvfb, learns its display number through a pipe, connects, asks for events
// about the root's children and copies the keyboard mapping. The waits for a window to appear or
// go both run through next_event(), which consumes events in order and drops those that do not
// match, so they have to be called in the order in which things happen. drain() throws away what
// has queued up and belongs before the action to be observed, not after it.
std::string read_display_number(int fd, int timeout_ms)
{
    std::string text;
    const std::int64_t deadline = now_ns() + std::int64_t(timeout_ms) * 1000000;
    while (text.find('\n') == std::string::npos) {
        const int left = int((deadline - now_ns()) / 1000000);
        if (left <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buffer[64];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return {};
        text.append(buffer, std::size_t(got));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::string& work_directory)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    log_ = std::make_unique<LogFile>(work_directory + "/xvfb.log");
    SpawnOptions options;
    options.stderr_fd = log_->fd();
    // The write end becomes descriptor 3 in the server, the number given to -displayfd. Xvfb then
    // picks a free display itself and writes its number there, followed by a line feed.
    options.fd3 = fds[1];
    server_ = Child::spawn(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, options);
    // With the suite's copy closed, a server that dies early ends the stream, and the read returns
    // empty at once instead of using up its 10 s.
    close(fds[1]);
    const std::string number = read_display_number(fds[0], 10000);
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start: " + log_->contents());
    name_ = ":" + number;

    connection_ = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_))
        throw std::runtime_error("cannot connect to the virtual display " + name_);
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    // Substructure events on the root report mapping, unmapping and destruction of its direct
    // children, which are the top-level windows as no window manager is started here to reparent
    // them.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);

    // This reply belongs to the connection's own cache and must not be freed, unlike the keyboard
    // mapping below.
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    if (!xtest || !xtest->present)
        throw std::runtime_error("the virtual display has no XTEST extension");

    min_keycode_ = setup->min_keycode;
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, std::uint8_t(count)), nullptr);
    if (!mapping)
        throw std::runtime_error("cannot read the keyboard mapping");
    keysyms_per_keycode_ = mapping->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    // The table is flat, one row of keysyms_per_keycode_ entries for each keycode, starting at
    // min_keycode_. It is copied because the reply is freed next.
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
    std::free(mapping);
    // The round trip also makes sure that the server has taken the event mask before any program
    // is started.
    drain();
}

VirtualDisplay::~VirtualDisplay()
{
    // Disconnects while the server still runs, then ends the server.
    if (connection_)
        xcb_disconnect(connection_);
    server_.terminate();
}

void VirtualDisplay::flush()
{
    xcb_flush(connection_);
}

void VirtualDisplay::drain()
{
    // The focus itself is of no interest. Any request with a reply would do: once the reply is
    // here, the server has handled all earlier requests, and the events it sent before are in the
    // queue to be thrown away.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
        std::free(event);
}

std::string VirtualDisplay::window_title(xcb_window_t window)
{
    // The length counts units of 4 bytes, so up to 4096 bytes of title are read. A window that has
    // gone in the meantime gives no reply and so an empty title.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!reply)
        return {};
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
    std::string title(value, std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return title;
}

template <typename Result, typename Match> std::optional<Result> VirtualDisplay::next_event(int timeout_ms, Match match)
{
    const std::int64_t deadline = now_ns() + std::int64_t(timeout_ms) * 1000000;
    const int fd = xcb_get_file_descriptor(connection_);
    for (;;) {
        // Empties the queue before sleeping. A match that makes a round trip, as the title lookup
        // does, can move events from the socket into xcb's queue, where poll would not notice
        // them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The time is taken before match runs, so the title lookup does not count towards it.
            std::optional<Result> result = match(event, now_ns());
            std::free(event);
            if (result)
                return result;
        }
        if (xcb_connection_has_error(connection_))
            return std::nullopt;
        const int left = int((deadline - now_ns()) / 1000000);
        if (left <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, left);
    }
}

std::optional<MappedWindow> VirtualDisplay::wait_for_map(const std::string& title, int timeout_ms)
{
    return next_event<MappedWindow>(timeout_ms, [&](const xcb_generic_event_t* event, std::int64_t seen) {
        std::optional<MappedWindow> mapped;
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
            return mapped;
        const auto* notify = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // Windows with override_redirect, such as menus and tooltips, bypass window managers and
        // are not taken for the program's main window.
        if (!notify->override_redirect && window_title(notify->window) == title)
            mapped = MappedWindow{notify->window, seen};
        return mapped;
    });
}

std::optional<std::int64_t> VirtualDisplay::wait_for_unmap(xcb_window_t window, int timeout_ms)
{
    return next_event<std::int64_t>(timeout_ms, [&](const xcb_generic_event_t* event, std::int64_t seen) {
        const int type = event->response_type & 0x7f;
        const bool gone
            = (type == XCB_UNMAP_NOTIFY && reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window)
            || (type == XCB_DESTROY_NOTIFY
                && reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window);
        return gone ? std::optional<std::int64_t>(seen) : std::nullopt;
    });
}

void VirtualDisplay::focus(xcb_window_t window)
{
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Waits until the server has handled the focus change, so that keys typed next go to this
    // window. Events still queued are lost here.
    drain();
}

xcb_keycode_t VirtualDisplay::keycode_for(std::uint32_t keysym)
{
    // The unshifted column first: 'q' is found on the Q key, not as some
    // key's second level.
    const std::size_t codes = keysyms_.size() / std::size_t(keysyms_per_keycode_);
    for (std::size_t column = 0; column < std::size_t(keysyms_per_keycode_); ++column) {
        for (std::size_t code = 0; code < codes; ++code) {
            // With 4 columns, row 2 and column 1 are entry 9 of the table, and the result is
            // min_keycode_ + 2.
            if (keysyms_[code * std::size_t(keysyms_per_keycode_) + column] == keysym)
                return xcb_keycode_t(min_keycode_ + int(code));
        }
    }
    throw std::runtime_error("no key for keysym " + std::to_string(keysym));
}

void VirtualDisplay::fake_key(bool press, xcb_keycode_t code)
{
    xcb_test_fake_input(
        connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void VirtualDisplay::type_key(std::uint32_t keysym, const std::vector<std::uint32_t>& modifiers)
{
    // All keys are looked up before the first press, so an unknown keysym throws without leaving a
    // modifier held down. Modifiers are released in reverse order, as a hand would do it.
    std::vector<xcb_keycode_t> held;
    for (std::uint32_t m : modifiers)
        held.push_back(keycode_for(m));
    const xcb_keycode_t code = keycode_for(keysym);
    for (xcb_keycode_t m : held)
        fake_key(true, m);
    fake_key(true, code);
    fake_key(false, code);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        fake_key(false, *it);
    // fake_key only queues its requests; without the flush the keys could sit in the buffer while
    // the caller waits for their effect.
    flush();
}

} // namespace bench
