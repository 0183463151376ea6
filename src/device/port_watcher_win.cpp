// SPDX-License-Identifier: MIT
#include "device/port_watcher.h"

#include "device/com_port_interface_win.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <windows.h>

#include <dbt.h>

// Windows tells a window of serial devices that come and go: the COM-port
// interface's arrivals and removals to a window registered for them, and
// DBT_DEVNODES_CHANGED, which some drivers send instead, to every top-level
// window. So the watcher keeps a hidden top-level window of its own (a
// message-only window would miss the latter) and reads WM_DEVICECHANGE
// through the event loop's native event filters. Where no top-level window
// can be made (no desktop, as under Wine without a display), a message-only
// window still gets the registered ones.

namespace {

const wchar_t WINDOW_CLASS[] = L"OrvalisPortWatcher";

// The system sends WM_DEVICECHANGE: a sent message goes straight to the
// window procedure and never past the native event filters, which see only
// what is posted. The procedure hands it to them, as Qt's own windows do, so
// that both kinds arrive in one place.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_DEVICECHANGE)
        return DefWindowProcW(window, message, wparam, lparam);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        MSG msg{};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wparam;
        msg.lParam = lparam;
        msg.time = DWORD(GetMessageTime());
        qintptr result = 0;
        if (dispatcher->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg, &result))
            return result;
    }
    return TRUE;
}

bool register_window_class()
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

struct PortWatcher::Impl : QAbstractNativeEventFilter {
    explicit Impl(PortWatcher* owner)
        : owner(owner)
    {
    }

    ~Impl() override
    {
        if (dispatcher)
            dispatcher->removeNativeEventFilter(this);
        if (notification)
            UnregisterDeviceNotification(notification);
        if (window)
            DestroyWindow(window);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != window || msg->message != WM_DEVICECHANGE)
            return false;
        // A serial driver names the COM port it removes.
        if (msg->wParam == DBT_DEVICEREMOVECOMPLETE && msg->lParam) {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(msg->lParam);
            if (header->dbch_devicetype == DBT_DEVTYP_PORT) {
                const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header);
                emit owner->port_removed(QString::fromWCharArray(port->dbcp_name));
            }
        }
        // Any change, whatever it says: some drivers send nothing but
        // DBT_DEVNODES_CHANGED. A plug sends several at once; they make one
        // signal, given once the system's call has returned, so that nobody
        // lists the ports while the system waits for the answer.
        if (!change_pending) {
            change_pending = true;
            QMetaObject::invokeMethod(
                owner,
                [this] {
                    change_pending = false;
                    emit owner->ports_changed();
                },
                Qt::QueuedConnection);
        }
        if (result)
            *result = TRUE;
        return true;
    }

    PortWatcher* owner;
    QPointer<QAbstractEventDispatcher> dispatcher;
    HWND window = nullptr;
    HDEVNOTIFY notification = nullptr;
    bool change_pending = false;
};

PortWatcher::PortWatcher(QObject* parent)
    : QObject(parent)
    , impl(std::make_unique<Impl>(this))
{
    impl->dispatcher = QAbstractEventDispatcher::instance();
    if (!impl->dispatcher || !register_window_class())
        return;
    impl->dispatcher->installNativeEventFilter(impl.get());
    // Top-level but never shown; no title bar, no task bar button.
    impl->window = CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"Orvalis port watcher", WS_POPUP, 0, 0, 0, 0,
        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!impl->window)
        impl->window = CreateWindowExW(0, WINDOW_CLASS, L"Orvalis port watcher", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
            GetModuleHandleW(nullptr), nullptr);
    if (!impl->window)
        return;
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = COM_PORT_INTERFACE;
    impl->notification = RegisterDeviceNotificationW(impl->window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

PortWatcher::~PortWatcher() = default;

bool PortWatcher::is_watching() const
{
    return impl->window && impl->notification;
}
