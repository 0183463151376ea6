/*
 * Opens each port for reading and writing and closes it at once, so the answer rests on a real
 * attempt. When that fails, the error text goes through port_diagnosis::diagnose and
 * port_findings::render, and the loop goes on to the next port.
 */
#include "device/port_doctor.h"

#include "core/port_findings.h"
#include "device/device_port.h"
#include "device/port_diagnosis.h"
#include "device/port_list.h"

#include <QTextStream>

int print_port_doctor(QTextStream& out, const QStringList& ports)
{
    const QStringList names = ports.isEmpty() ? list_port_names() : ports;
    if (names.isEmpty()) {
        out << "No serial ports found.\n";
        return 1;
    }
    int result = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        if (i > 0)
            out << '\n';
        DevicePort port(name);
        if (port.open(QIODevice::ReadWrite)) {
            port.close();
            out << name << " can be opened.\n";
            continue;
        }
        // Later ports that open do not reset this.
        result = 1;
        out << port_findings::render(name, port_diagnosis::diagnose(name, port.errorString())) << '\n';
    }
    out.flush();
    return result;
}
