// SPDX-License-Identifier: MIT
// The diagnosis where a system shows only who holds a port and which ports
// it knows, as Windows does: a table of what was seen against the findings,
// on every system. Where that is this system, the real thing as well: a
// port held by this very process is refused and this process is named, and
// a port that does not exist is said to be missing beside the ports the
// system knows.

#include "device/port_diagnosis.h"
#include "device/port_findings.h"
#include "device/port_list.h"
#include "device/port_opening.h"
#include "support/devsim_process.h"
#include "support/test_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

using port_diagnosis::Holder;
using port_findings::Finding;

Q_DECLARE_METATYPE(OpenFailure)
Q_DECLARE_METATYPE(Holder)

class TestPortHolders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findings_from_holders_and_known_ports_data()
    {
        QTest::addColumn<OpenFailure>("failure");
        QTest::addColumn<QList<Holder>>("holders");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QString>("text");

        const OpenFailure refused{PortOpenError::Refused, QStringLiteral("Access is denied.")};
        const QString serial_monitor = QStringLiteral("C:\\Program Files\\Serial Monitor\\monitor.exe");
        QTest::newRow("held by a serial monitor")
            << refused << QList<Holder>{{4242, serial_monitor}} << QStringList{"COM3", "COM7"}
            << "Why COM7 will not open:\n"
               "- Process 4242 (C:\\Program Files\\Serial Monitor\\monitor.exe) has COM7 open; close that program, "
               "then connect again.\n"
               "- The serial ports Windows knows: COM3, COM7.";
        QTest::newRow("held by two")
            << refused << QList<Holder>{{10, "C:\\a.exe"}, {11, "C:\\b.exe"}} << QStringList{"COM7"}
            << "Why COM7 will not open:\n"
               "- Process 10 (C:\\a.exe) has COM7 open; close that program, then connect again.\n"
               "- Process 11 (C:\\b.exe) has COM7 open; close that program, then connect again.\n"
               "- The serial ports Windows knows: COM7.";
        QTest::newRow("refused, no holder to be seen")
            << refused << QList<Holder>{} << QStringList{"COM7"}
            << "Why COM7 will not open:\n"
               "- Windows refused COM7: another program has it open (Windows lets one program at a time use a "
               "port), or this user may not use it. Close the other program, then connect again.\n"
               "- The serial ports Windows knows: COM7.";
        QTest::newRow("missing, no ports at all")
            << OpenFailure{PortOpenError::Missing, QStringLiteral("The system cannot find the file specified.")}
            << QList<Holder>{} << QStringList{}
            << "Why COM7 will not open:\n"
               "- COM7 does not exist: the device is unplugged, or the name is wrong.\n"
               "- Windows knows no serial ports: plug the keyboard in, and check in Device Manager that its "
               "driver is installed.";
        // Holders are only looked for when the open was refused.
        QTest::newRow("another failure, in the system's words")
            << OpenFailure{PortOpenError::Failed, QStringLiteral("The semaphore timeout period has expired.")}
            << QList<Holder>{{10, "C:\\a.exe"}} << QStringList{"COM7"}
            << "Why COM7 will not open:\n"
               "- Nothing visible explains why COM7 will not open (The semaphore timeout period has expired.).\n"
               "- The serial ports Windows knows: COM7.";
    }

    void findings_from_holders_and_known_ports()
    {
        QFETCH(OpenFailure, failure);
        QFETCH(QList<Holder>, holders);
        QFETCH(QStringList, known);
        QFETCH(QString, text);
        const QString port = QStringLiteral("COM7");
        QCOMPARE(
            port_findings::render(port, port_diagnosis::holder_and_port_findings(port, failure, holders, known)), text);
    }

#ifdef Q_OS_WIN
    // The port held here, and the diagnosis asked as if another open had
    // been refused (Wine lets that open through): this process holds it.
    void holder_of_a_refused_port_is_named()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        const ConnectionResult held = open_device_port(sim.port_path());
        QVERIFY(held.success());
        const QList<Finding> findings = port_diagnosis::diagnose(
            sim.port_path(), OpenFailure{PortOpenError::Refused, QStringLiteral("Access is denied.")});
        const QString text = port_findings::render(sim.port_path(), findings);
        QVERIFY2(findings.size() == 2, qPrintable(text));
        QCOMPARE(findings[1], port_findings::known_ports(system_port_names()));
        if (!test_support::port_holders_are_shown()) {
            QCOMPARE(findings[0], port_findings::refused_by_windows(sim.port_path()));
            QSKIP("this system does not show which process holds a port");
        }
        QCOMPARE(findings[0].kind, port_findings::Kind::HeldByProcess);
        QVERIFY2(
            findings[0].sentence.startsWith(QStringLiteral("Process %1 (").arg(QCoreApplication::applicationPid())),
            qPrintable(text));
        QVERIFY2(findings[0].sentence.contains(QStringLiteral("test_port_holders.exe) has %1 open; close that "
                                                              "program, then connect again.")
                                                   .arg(sim.port_path()),
                     Qt::CaseInsensitive),
            qPrintable(text));
    }

    void missing_port_beside_the_known_ones()
    {
        const QString missing = test_support::missing_port();
        const ConnectionResult opened = open_device_port(missing);
        QVERIFY(!opened.success());
        QCOMPARE(port_diagnosis::diagnose(missing, opened.open_failure),
            (QList<Finding>{port_findings::missing(missing), port_findings::known_ports(system_port_names())}));
        // \\.\COM250 is COM250.
        QCOMPARE(port_diagnosis::system_path(QStringLiteral("\\\\.\\") + missing), missing);
    }
#endif
};

QTEST_GUILESS_MAIN(TestPortHolders)
#include "test_port_holders.moc"
