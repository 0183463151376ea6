// SPDX-License-Identifier: MIT
// X11: the window manager keeps the active window in the root window's
// _NET_ACTIVE_WINDOW property, and Qt's own connection already receives the
// root window's PropertyNotify events; a native event filter sees them pass.
// The window's program is its _NET_WM_PID's executable, else its WM_CLASS.

#include "switcher/foreground_source.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The property's bytes, at most `longs` 32-bit units of it.
QByteArray property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t atom, xcb_atom_t type, uint32_t longs)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom, type, 0, longs), nullptr),
        &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return QByteArray();
    return QByteArray(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

std::optional<uint32_t> cardinal(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, bytes.constData(), sizeof value);
    return value;
}

class X11Source final : public ForegroundSource, public QAbstractNativeEventFilter {
public:
    X11Source(xcb_connection_t* connection, xcb_window_t root, const ForegroundReport& report)
        : connection(connection)
        , root(root)
        , report(report)
        , active_atom(intern(connection, "_NET_ACTIVE_WINDOW"))
        , pid_atom(intern(connection, "_NET_WM_PID"))
    {
        // Qt already asks for the root window's property changes; asking
        // again keeps whatever else it asked for.
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr),
            &std::free);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
        // The program in front at the start, once the watcher is wired.
        QTimer::singleShot(0, &context, [this] { active_window_changed(); });
    }

    ~X11Source() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    QString name() const override { return QStringLiteral("X11"); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->window == root && notify->atom == active_atom)
            active_window_changed();
        return false;
    }

    bool usable() const { return active_atom != XCB_ATOM_NONE; }

private:
    void active_window_changed()
    {
        const std::optional<uint32_t> window = cardinal(property(connection, root, active_atom, XCB_ATOM_WINDOW, 1));
        // The window manager clears it between two windows.
        if (!window || *window == XCB_WINDOW_NONE || *window == last_window)
            return;
        last_window = *window;
        ForegroundProgram program;
        if (const std::optional<uint32_t> pid = cardinal(property(connection, *window, pid_atom, XCB_ATOM_CARDINAL, 1)))
            program.pid = *pid;
        program.executable = executable_of_process(program.pid);
        // WM_CLASS is two texts, each ended by a zero: instance, then class.
        const QList<QByteArray> wm_class
            = property(connection, *window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64).split('\0');
        if (wm_class.size() >= 2)
            program.app_id = QString::fromLocal8Bit(wm_class.at(1));
        report(program);
    }

    xcb_connection_t* connection;
    xcb_window_t root;
    ForegroundReport report;
    xcb_atom_t active_atom;
    xcb_atom_t pid_atom;
    uint32_t last_window = XCB_WINDOW_NONE;
    QObject context;
};

} // namespace

std::unique_ptr<ForegroundSource> start_x11_source(const ForegroundReport& report, QString& problem)
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 0)
        return nullptr;
    auto source = std::make_unique<X11Source>(connection, screens.data->root, report);
    if (!source->usable()) {
        problem = QStringLiteral("The X server does not tell which window is active");
        return nullptr;
    }
    return source;
}
