// SPDX-License-Identifier: MIT
#include "support/test_platform.h"

#include "device/device_port.h"

#include <sys/resource.h>
#include <termios.h>

namespace test_support {

// Answers the platform questions for a Unix system: the capabilities are fixed, while line
// settings and CPU time are read from the kernel through tcgetattr() and getrusage().
// missing_port() and missing_port_message() belong together: the message is the system's text for
// a path that does not exist.
QString missing_port()
{
    return QStringLiteral("/nonexistent/ttyORVALIS");
}

QString missing_port_message()
{
    return QStringLiteral("Serial error: No such file or directory");
}

bool open_ports_are_exclusive()
{
    return true;
}

bool hang_up_is_reported()
{
    return true;
}

bool port_holders_are_shown()
{
    return true;
}

bool tls_negotiates_alpn()
{
    return true;
}

QString line_settings(const DevicePort& port)
{
    termios settings{};
    if (::tcgetattr(int(port.native_handle()), &settings) != 0)
        return QStringLiteral("unknown");
    const speed_t speed = ::cfgetospeed(&settings);
    // Speed constants are codes, not rates. One that is not translated here shows as its negated
    // code, so that it cannot pass for a real rate: B38400 on Linux gives -15.
    const int baud = speed == B115200 ? 115200 : speed == B9600 ? 9600 : -int(speed);
    int data_bits = 5;
    switch (settings.c_cflag & CSIZE) {
    case CS8:
        data_bits = 8;
        break;
    case CS7:
        data_bits = 7;
        break;
    case CS6:
        data_bits = 6;
        break;
    default:
        break;
    }
    // PARODD means something only while PARENB is set, so PARENB is tested first.
    const char parity = (settings.c_cflag & PARENB) ? ((settings.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    const int stop_bits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    return QStringLiteral("%1 %2%3%4").arg(baud).arg(data_bits).arg(QChar::fromLatin1(parity)).arg(stop_bits);
}

qint64 cpu_time_ms()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The microseconds are added before the division: 1.7 s user and 0.6 s system give 1000 + 1300
    // = 2300 ms.
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace test_support
