// SPDX-License-Identifier: MIT
#include "support/test_platform.h"

#include "device/device_port.h"

#include <windows.h>

namespace test_support {

// Answers the platform questions for Windows, where the same test program may also run under Wine.
// The four capability questions all rest on running_under_wine(), which looks at the loaded ntdll
// at run time, so one build gives the right answers on both systems. Line settings and CPU time
// come straight from the Win32 calls.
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

bool port_holders_are_shown()
{
    return !running_under_wine();
}

bool tls_negotiates_alpn()
{
    return !running_under_wine();
}

QString line_settings(const DevicePort& port)
{
    DCB settings{};
    settings.DCBlength = sizeof(settings);
    if (!GetCommState(reinterpret_cast<HANDLE>(port.native_handle()), &settings))
        return QStringLiteral("unknown (Windows error %1)").arg(GetLastError());
    const char* const parities = "NOEMS"; // NOPARITY to SPACEPARITY
    // The Parity value, 0 to 4, is the index into the letters, so their order must follow the
    // Windows constants: EVENPARITY is 2 and gives 'E'. The bound keeps any larger value from
    // reading past the string.
    const char parity = settings.Parity <= SPACEPARITY ? parities[settings.Parity] : '?';
    const QString stop_bits = settings.StopBits == ONESTOPBIT ? QStringLiteral("1")
        : settings.StopBits == ONE5STOPBITS                   ? QStringLiteral("1.5")
                                                              : QStringLiteral("2");
    return QStringLiteral("%1 %2%3%4")
        .arg(settings.BaudRate)
        .arg(settings.ByteSize)
        .arg(QChar::fromLatin1(parity))
        .arg(stop_bits);
}

qint64 cpu_time_ms()
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto ms = [](const FILETIME& time) {
        // FILETIME counts units of 100 ns, 10000 to the millisecond: 150000 units are 15 ms. The
        // high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
        return qint64((quint64(time.dwHighDateTime) << 32 | time.dwLowDateTime) / 10000);
    };
    return ms(kernel) + ms(user);
}

} // namespace test_support
