// Another program with a serial port open: port_holder PORT opens PORT the
// way Orvalis does (lock file included), prints "held" and keeps it until its
// standard input closes.

#include "device/device_port.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    DevicePort port(QString::fromLocal8Bit(argv[1]));
    if (!port.open()) {
        std::printf("failed: %s\n", qPrintable(port.open_error_text()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    return 0;
}
