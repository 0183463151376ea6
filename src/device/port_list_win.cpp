// SPDX-License-Identifier: MIT
#include "device/port_list.h"

#include "device/com_port_interface_win.h"
#include "device/usb_instance_id.h"

#include <algorithm>
#include <vector>

#include <windows.h>

// Defines, rather than only declares, the device class and the property keys
// used below.
#include <initguid.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

namespace {

// COM2 before COM10, as Windows itself lists them: the name's letters, then
// its number as a number.
bool before(const QString& a, const QString& b)
{
    const auto split = [](const QString& name) {
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        return std::pair{name.left(digits).toUpper(), name.mid(digits).toULongLong()};
    };
    return split(a) < split(b);
}

// A text property of a device node; of a list of texts, the first.
QString node_text(DEVINST node, const DEVPROPKEY& key)
{
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (CM_Get_DevNode_PropertyW(node, &key, &type, nullptr, &size, 0) != CR_BUFFER_SMALL || size == 0)
        return {};
    // Room for a closing zero the property may lack.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
    if (CM_Get_DevNode_PropertyW(node, &key, &type, reinterpret_cast<PBYTE>(text.data()), &size, 0) != CR_SUCCESS)
        return {};
    if (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST)
        return {};
    return QString::fromWCharArray(text.data()).trimmed();
}

// A text the device's driver package gave it (SPDRP_MFG and the like).
QString device_text(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property)
{
    wchar_t text[256] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(
            devices, &device, property, &type, reinterpret_cast<PBYTE>(text), sizeof(text) - sizeof(wchar_t), nullptr)
        || type != REG_SZ)
        return {};
    return QString::fromWCharArray(text).trimmed();
}

QString instance_id(DEVINST node)
{
    ULONG length = 0;
    if (CM_Get_Device_ID_Size(&length, node, 0) != CR_SUCCESS || length == 0)
        return {};
    std::vector<wchar_t> id(length + 1, L'\0');
    if (CM_Get_Device_IDW(node, id.data(), ULONG(id.size()), 0) != CR_SUCCESS)
        return {};
    return QString::fromWCharArray(id.data());
}

// The port's name (COM7) is the value PortName of the device's own key.
QString port_name(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[256] = {};
    DWORD size = sizeof(name);
    const LONG status = RegGetValueW(key, nullptr, L"PortName", RRF_RT_REG_SZ, nullptr, name, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? QString::fromWCharArray(name).trimmed() : QString();
}

// What Windows knows of the USB device behind a port. The port's own node is
// the USB device itself, an interface of a composite device (MI_00), or a
// channel of FTDI's driver; the latter two sit below the USB device, which
// has the serial number, the product string and the socket.
void describe_usb_device(HDEVINFO devices, SP_DEVINFO_DATA& port_device, PortInfo& port)
{
    const DEVINST port_node = port_device.DevInst;
    const UsbInstanceId own = parse_usb_instance_id(instance_id(port_node));
    if (!own.has_usb_ids)
        return;
    port.has_usb_ids = true;
    port.vendor_id = own.vendor_id;
    port.product_id = own.product_id;
    port.serial_number = own.serial_number;

    DEVINST device = port_node;
    UsbInstanceId device_id = own;
    for (int level = 0; !device_id.is_usb_device && level < 2; ++level) {
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS)
            break;
        const UsbInstanceId parent_id = parse_usb_instance_id(instance_id(parent));
        if (!parent_id.has_usb_ids || parent_id.vendor_id != own.vendor_id || parent_id.product_id != own.product_id)
            break;
        device = parent;
        device_id = parent_id;
    }
    if (port.serial_number.isEmpty())
        port.serial_number = device_id.serial_number;

    // The product string the device itself reports. The description Windows
    // gives the port ("USB Serial Device") comes from the driver, and says
    // nothing.
    port.product = node_text(device, DEVPKEY_Device_BusReportedDeviceDesc);
    if (port.product.isEmpty())
        port.product = node_text(port_node, DEVPKEY_Device_BusReportedDeviceDesc);

    // The maker comes from the driver package too: a vendor's own driver
    // names the chip's maker (FTDI), Windows' own names only itself
    // ("Microsoft" for every CDC device).
    if (node_text(port_node, DEVPKEY_Device_DriverProvider).compare(u"Microsoft", Qt::CaseInsensitive) != 0)
        port.maker = device_text(devices, port_device, SPDRP_MFG);

    port.location = node_text(device, DEVPKEY_Device_LocationPaths);
    if (port.location.isEmpty())
        port.location = node_text(device, DEVPKEY_Device_LocationInfo);
}

// The ports of one device class or interface that Windows has present.
void add_present_ports(const GUID& guid, DWORD flags, QList<PortInfo>& ports)
{
    const HDEVINFO devices = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        PortInfo port;
        port.name = port_name(devices, device);
        // The Ports class holds the printer ports too.
        if (port.name.isEmpty() || port.name.startsWith(u"LPT", Qt::CaseInsensitive)
            || std::any_of(ports.cbegin(), ports.cend(), [&](const PortInfo& p) { return p.name == port.name; }))
            continue;
        describe_usb_device(devices, device, port);
        ports.append(port);
    }
    SetupDiDestroyDeviceInfoList(devices);
}

// Every serial port Windows knows is a value under this key: its name is the
// driver's device, its data the port's name (COM7). Ports that no device
// class names (some virtual ports; every port under Wine) are only here.
QStringList serialcomm_names()
{
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256];
        DWORD value_name_length = DWORD(std::size(value_name));
        wchar_t data[256];
        DWORD data_size = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = RegEnumValueW(
            key, index, value_name, &value_name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[data_size / sizeof(wchar_t)] = L'\0';
        const QString name = QString::fromWCharArray(data);
        if (!name.isEmpty())
            names.append(name);
    }
    RegCloseKey(key);
    return names;
}

} // namespace

QList<PortInfo> system_ports()
{
    QList<PortInfo> ports;
    add_present_ports(COM_PORT_INTERFACE, DIGCF_DEVICEINTERFACE, ports);
    add_present_ports(GUID_DEVCLASS_PORTS, 0, ports);
    for (const QString& name : serialcomm_names()) {
        if (std::none_of(ports.cbegin(), ports.cend(), [&](const PortInfo& p) { return p.name == name; }))
            ports.append(bare_port(name));
    }
    std::stable_sort(
        ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return before(a.name, b.name); });
    return ports;
}
