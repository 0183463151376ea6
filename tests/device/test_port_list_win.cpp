// SPDX-License-Identifier: MIT
// The Windows port list and port watcher on a real Windows API (Wine's).
// Wine has no devices in the Ports class and never sends WM_DEVICECHANGE, so
// the test registers Ports-class devices itself, with the instance IDs and
// properties that Windows gives real ones, fills
// HARDWARE\DEVICEMAP\SERIALCOMM itself, and posts or sends the messages to
// the watcher's window as the system would.

#include "device/port_list.h"
#include "device/port_watcher.h"

#include <QSignalSpy>
#include <QtTest>

#include <string_view>
#include <utility>

#include <windows.h>

#include <dbt.h>
// Defines, rather than only declares, the device class and property keys.
#include <initguid.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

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

const wchar_t WATCHER_CLASS[] = L"OrvalisPortWatcher";

// A Ports-class device as a driver's installation leaves it: its instance
// ID, the port's name in its key, and what the bus and the driver package
// say of it.
struct FakePort {
    QString instance_id;
    QString port_name;
    QString bus_description; // DEVPKEY_Device_BusReportedDeviceDesc
    QString maker; // SPDRP_MFG
    QString driver_provider;
    QStringList location_paths;
};

bool register_fake_port(const FakePort& fake)
{
    // Not in MinGW's headers; Wine's setupapi.dll has it.
    using SetDeviceProperty
        = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE, const BYTE*, DWORD, DWORD);
    const auto set_property = reinterpret_cast<SetDeviceProperty>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"setupapi.dll"), "SetupDiSetDevicePropertyW")));
    if (!set_property)
        return false;
    const HDEVINFO devices = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    bool ok = SetupDiCreateDeviceInfoW(
                  devices, fake.instance_id.toStdWString().c_str(), &GUID_DEVCLASS_PORTS, nullptr, nullptr, 0, &device)
        && SetupDiRegisterDeviceInfo(devices, &device, 0, nullptr, nullptr, nullptr);
    const auto set_text = [&](const DEVPROPKEY& key, DEVPROPTYPE type, const std::wstring& text) {
        if (ok && !text.empty())
            ok = set_property(devices, &device, &key, type, reinterpret_cast<const BYTE*>(text.c_str()),
                DWORD((text.size() + 1) * sizeof(wchar_t)), 0);
    };
    set_text(DEVPKEY_Device_BusReportedDeviceDesc, DEVPROP_TYPE_STRING, fake.bus_description.toStdWString());
    set_text(DEVPKEY_Device_DriverProvider, DEVPROP_TYPE_STRING, fake.driver_provider.toStdWString());
    std::wstring paths;
    for (const QString& path : fake.location_paths)
        paths += path.toStdWString() + L'\0';
    set_text(DEVPKEY_Device_LocationPaths, DEVPROP_TYPE_STRING_LIST, paths);
    if (ok && !fake.maker.isEmpty()) {
        const std::wstring maker = fake.maker.toStdWString();
        ok = SetupDiSetDeviceRegistryPropertyW(devices, &device, SPDRP_MFG,
            reinterpret_cast<const BYTE*>(maker.c_str()), DWORD((maker.size() + 1) * sizeof(wchar_t)));
    }
    if (ok) {
        const HKEY key = SetupDiCreateDevRegKeyW(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        const std::wstring name = fake.port_name.toStdWString();
        ok = key != INVALID_HANDLE_VALUE
            && RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   DWORD((name.size() + 1) * sizeof(wchar_t)))
                == ERROR_SUCCESS;
        if (key != INVALID_HANDLE_VALUE)
            RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return ok;
}

void remove_fake_port(const QString& instance_id)
{
    const HDEVINFO devices = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (SetupDiOpenDeviceInfoW(devices, instance_id.toStdWString().c_str(), nullptr, 0, &device))
        SetupDiRemoveDevice(devices, &device);
    SetupDiDestroyDeviceInfoList(devices);
}

// The watcher's window: one of this thread's top-level windows, or, where
// there is no desktop for those (Wine without a display), a message-only
// window of this thread.
HWND watcher_window()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            wchar_t name[64] = {};
            GetClassNameW(window, name, int(std::size(name)));
            if (std::wstring_view(name) != WATCHER_CLASS)
                return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    for (HWND window = nullptr; !found;) {
        window = FindWindowExW(HWND_MESSAGE, window, WATCHER_CLASS, nullptr);
        if (!window)
            break;
        if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
            found = window;
    }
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
    QStringList added_fake_ports;

    void add_port(const QString& device, const QString& name)
    {
        if (!add_serialcomm_port(device, name))
            QFAIL("SERIALCOMM could not be written");
        added_devices.append(device);
    }

    void add_fake_port(const FakePort& fake)
    {
        added_fake_ports.append(fake.instance_id);
        if (!register_fake_port(fake))
            QFAIL(qPrintable("the device could not be registered: " + fake.instance_id));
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
        for (const QString& instance_id : std::as_const(added_fake_ports))
            remove_fake_port(instance_id);
        added_fake_ports.clear();
    }

    // Each port that SetupAPI names says what the USB device behind it is:
    // the product string the device reports, the maker its driver names
    // unless the driver is Windows' own, the IDs and serial number from the
    // instance ID unless Windows made that up, and the socket. Ports that are
    // not USB say nothing; printer ports are not serial ports.
    void setupapi_ports_say_what_they_are()
    {
        const QString socket = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";
        add_fake_port({R"(USB\VID_1209&PID_A1B2\ORV-0001)", "COM12", "Four-Key Pad", "Taskeln", "Taskeln",
            {socket, "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS03)"}});
        add_fake_port(
            {R"(USB\VID_2E8A&PID_000A&MI_00\6&3A2B1C4D&0&0000)", "COM5", "Pico", "Microsoft", "Microsoft", {}});
        add_fake_port({R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", "COM10", "", "FTDI", "FTDI", {}});
        add_fake_port({R"(ACPI\PNP0501\1)", "COM1", "Communications Port", "(Standard port types)", "Microsoft", {}});
        add_fake_port({R"(ACPI\PNP0400\1)", "LPT1", "", "(Standard port types)", "Microsoft", {}});

        const QList<PortInfo> ports = system_ports();
        const QStringList listed = names(ports);
        QVERIFY2(!listed.contains("LPT1"), qPrintable(listed.join(' ')));
        for (const QString& name : QStringList{"COM1", "COM5", "COM10", "COM12"})
            QCOMPARE(listed.count(name), 1);
        QVERIFY(listed.indexOf("COM1") < listed.indexOf("COM5"));
        QVERIFY(listed.indexOf("COM5") < listed.indexOf("COM10"));
        QVERIFY(listed.indexOf("COM10") < listed.indexOf("COM12"));

        const auto port = [&](const QString& name) { return ports.at(listed.indexOf(name)); };
        const PortInfo keyboard = port("COM12");
        QCOMPARE(keyboard.product, "Four-Key Pad");
        QCOMPARE(keyboard.maker, "Taskeln");
        QVERIFY(keyboard.has_usb_ids);
        QCOMPARE(keyboard.vendor_id, 0x1209);
        QCOMPARE(keyboard.product_id, 0xa1b2);
        QCOMPARE(keyboard.serial_number, "ORV-0001");
        QCOMPARE(keyboard.location, socket);

        // Windows' own CDC driver names itself as the maker: left out. The
        // made-up instance is no serial number.
        const PortInfo pico = port("COM5");
        QCOMPARE(pico.product, "Pico");
        QCOMPARE(pico.maker, QString());
        QVERIFY(pico.has_usb_ids);
        QCOMPARE(pico.vendor_id, 0x2e8a);
        QCOMPARE(pico.product_id, 0x000a);
        QCOMPARE(pico.serial_number, QString());

        const PortInfo ftdi = port("COM10");
        QCOMPARE(ftdi.product, QString());
        QCOMPARE(ftdi.maker, "FTDI");
        QCOMPARE(ftdi.vendor_id, 0x0403);
        QCOMPARE(ftdi.product_id, 0x6001);
        QCOMPARE(ftdi.serial_number, "A50285BI");

        const PortInfo built_in = port("COM1");
        QVERIFY(!built_in.has_usb_ids);
        QCOMPARE(built_in.product, QString());
        QCOMPARE(built_in.maker, QString());
        QCOMPARE(built_in.serial_number, QString());
        QCOMPARE(built_in.location, QString());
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
        // (The events that carry a structure, such as DBT_DEVICEARRIVAL, are
        // only ever sent: Windows refuses to post them.)
        for (int message = 0; message < 3; ++message)
            QVERIFY(PostMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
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
