// SPDX-License-Identifier: MIT
#include "device/port_list.h"

#include <algorithm>

#include <windows.h>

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

} // namespace

// Every serial port Windows knows is a value under this key: its name is the
// driver's device, its data the port's name (COM7).
QList<PortInfo> system_ports()
{
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return {};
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
    std::sort(names.begin(), names.end(), before);
    QList<PortInfo> ports;
    for (const QString& name : names)
        ports.append(bare_port(name));
    return ports;
}
