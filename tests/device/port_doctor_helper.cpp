// The port check as a program of its own, so a test can run it as another
// user: port_doctor_helper [PORT]...

#include "device/port_doctor.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    return print_port_doctor(out, QCoreApplication::arguments().mid(1));
}
