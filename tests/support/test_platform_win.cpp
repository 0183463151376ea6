// SPDX-License-Identifier: MIT
#include "support/test_platform.h"

#include <windows.h>

namespace test_support {

QString missing_port()
{
    return QStringLiteral("COM250");
}

QString missing_port_message()
{
    return QString();
}

namespace {

bool running_under_wine()
{
    // Wine's ntdll exports its version; Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

bool open_ports_are_exclusive()
{
    return !running_under_wine();
}

bool hang_up_is_reported()
{
    return !running_under_wine();
}

bool ports_can_be_shared()
{
    return false;
}

bool tls_negotiates_alpn()
{
    return !running_under_wine();
}

int configured_baud_rate(const DevicePort&)
{
    return -1;
}

} // namespace test_support
