// SPDX-License-Identifier: MIT
// The Windows port list and port watcher on a real Windows API (Wine's).
// Wine's SetupAPI lists no Ports class and Wine never sends WM_DEVICECHANGE,
// so the ports come from HARDWARE\DEVICEMAP\SERIALCOMM, which the test fills
// itself, and the changes are messages the test posts or sends to the
// watcher's window as the system would.

#include "device/port_list.h"
#include "device/port_watcher.h"

#include <QSignalSpy>
#include <QtTest>

#include <string_view>
#include <utility>

#include <windows.h>

#include <dbt.h>

namespace {

const wchar_t SERIALCOMM[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

bool running_under_wine()
{
    // Wine's ntdll exports its version; Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A port as a driver announces it: a value under SERIALCOMM named after the
// driver's device, its data the port's name.
bool add_serialcomm_port(const QString& device, const QString& name)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(
            HKEY_LOCAL_MACHINE, SERIALCOMM, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const std::wstring data = name.toStdWString();
    const LONG status = RegSetValueExW(key, device.toStdWString().c_str(), 0, REG_SZ,
        reinterpret_cast<const BYTE*>(data.c_str()), DWORD((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

void remove_serialcomm_port(const QString& device)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SERIALCOMM, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, device.toStdWString().c_str());
        RegCloseKey(key);
    }
}

// The watcher's window, found among this thread's top-level windows.
HWND watcher_window()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            wchar_t name[64] = {};
            GetClassNameW(window, name, int(std::size(name)));
            if (std::wstring_view(name) != L"OrvalisPortWatcher")
                return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

QStringList names(const QList<PortInfo>& ports)
{
    QStringList names;
    for (const PortInfo& port : ports)
        names.append(port.name);
    return names;
}

} // namespace

class TestPortListWin : public QObject {
    Q_OBJECT

    QStringList added_devices;

    void add_port(const QString& device, const QString& name)
    {
        if (!add_serialcomm_port(device, name))
            QFAIL("SERIALCOMM could not be written");
        added_devices.append(device);
    }

private Q_SLOTS:
    void init()
    {
        // Writing HKLM is for Wine's throw-away prefix, never a real machine.
        if (!running_under_wine())
            QSKIP("changes HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM: under Wine only");
    }

    void cleanup()
    {
        for (const QString& device : std::as_const(added_devices))
            remove_serialcomm_port(device);
        added_devices.clear();
    }

    // Ports that no device class names come from SERIALCOMM alone, bare, in
    // Windows' order whatever the registry's order is, each once.
    void serialcomm_ports_are_listed_in_windows_order()
    {
        add_port("\\Device\\OrvalisTest10", "COM10");
        add_port("\\Device\\OrvalisTest2", "COM2");
        add_port("\\Device\\OrvalisTest31", "COM31");
        add_port("\\Device\\OrvalisTest3", "COM3");

        const QList<PortInfo> ports = system_ports();
        const QStringList listed = names(ports);
        for (const QString& name : QStringList{"COM2", "COM3", "COM10", "COM31"})
            QCOMPARE(listed.count(name), 1);
        QVERIFY(listed.indexOf("COM2") < listed.indexOf("COM3"));
        QVERIFY(listed.indexOf("COM3") < listed.indexOf("COM10"));
        QVERIFY(listed.indexOf("COM10") < listed.indexOf("COM31"));
        for (const PortInfo& port : ports) {
            if (!port.name.startsWith("COM"))
                continue;
            QVERIFY2(!port.has_usb_ids && port.product.isEmpty() && port.maker.isEmpty() && port.serial_number.isEmpty()
                    && port.location.isEmpty(),
                qPrintable(port.name));
        }
        // The same names as before, what the window and orvalisctl show.
        QCOMPARE(system_port_names(), listed);
    }

    // A WM_DEVICECHANGE on the watcher's window, posted or sent, makes the
    // listener list again, and the list then has what changed.
    void device_change_relists_the_ports()
    {
        PortWatcher watcher;
        QVERIFY(watcher.is_watching());
        const HWND window = watcher_window();
        QVERIFY(window);

        QStringList listed = names(system_ports());
        int lists = 0;
        connect(&watcher, &PortWatcher::ports_changed, this, [&] {
            listed = names(system_ports());
            ++lists;
        });
        QVERIFY(!listed.contains("COM41"));

        // Plugged in: some drivers tell nothing but DBT_DEVNODES_CHANGED.
        add_port("\\Device\\OrvalisTest41", "COM41");
        QVERIFY(PostMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
        QTRY_COMPARE(lists, 1);
        QVERIFY(listed.contains("COM41"));

        // Removed, told the way the system tells it: a sent message, which
        // only the window procedure sees.
        remove_serialcomm_port("\\Device\\OrvalisTest41");
        static DEV_BROADCAST_DEVICEINTERFACE_W removal{};
        removal.dbcc_size = sizeof(removal);
        removal.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        QCOMPARE(SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&removal)),
            LRESULT(TRUE));
        QTRY_COMPARE(lists, 2);
        QVERIFY(!listed.contains("COM41"));

        // A plug sends several messages at once: they make one listing.
        for (WPARAM event : {WPARAM(DBT_DEVNODES_CHANGED), WPARAM(DBT_DEVICEARRIVAL), WPARAM(DBT_DEVNODES_CHANGED)})
            QVERIFY(PostMessageW(window, WM_DEVICECHANGE, event, 0));
        QTRY_COMPARE(lists, 3);
        QTest::qWait(100);
        QCOMPARE(lists, 3);

        // Messages for other windows, or no window, are not the watcher's.
        QVERIFY(PostThreadMessageW(GetCurrentThreadId(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
        QTest::qWait(100);
        QCOMPARE(lists, 3);
    }

    // A watcher gone leaves no window behind, and a second one works alone.
    void watchers_come_and_go()
    {
        {
            PortWatcher first;
            QVERIFY(watcher_window());
        }
        QVERIFY(!watcher_window());
        PortWatcher second;
        QSignalSpy changed(&second, &PortWatcher::ports_changed);
        QVERIFY(PostMessageW(watcher_window(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
        QTRY_COMPARE(changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPortListWin)
#include "test_port_list_win.moc"
