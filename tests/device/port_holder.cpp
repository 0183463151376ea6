// SPDX-License-Identifier: MIT
// Another program with a serial port open. `port_holder PORT` opens PORT the
// way Orvalis does (lock file and exclusive use included); `port_holder
// --shared PORT` opens it as a serial monitor or a script does, with a plain
// open and neither, so that Orvalis can open it too. Either way it prints
// "held" and keeps the port until its standard input closes.

#include "device/device_port.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool shared = argc == 3 && std::strcmp(argv[1], "--shared") == 0;
    if (argc != 2 && !shared)
        return 2;
    DevicePort port(QString::fromLocal8Bit(argv[argc - 1]));
    if (shared) {
        if (::open(argv[2], O_RDWR | O_NOCTTY) < 0) {
            std::printf("failed: %s\n", std::strerror(errno));
            return 1;
        }
    } else if (!port.open()) {
        std::printf("failed: %s\n", qPrintable(port.open_error_text()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    return 0;
}
