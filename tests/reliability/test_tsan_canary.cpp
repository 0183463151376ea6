// SPDX-License-Identifier: MIT
// The ThreadSanitizer run is only worth something if it would see a race in
// our code. tsan_canary_helper holds real ones, in the shapes our threads
// take; run with the suite's own TSAN_OPTIONS, each must end with a data race
// report that names our function. Built and run in the ThreadSanitizer build
// only.

#include "support/build_paths.h"

#include <QProcess>
#include <QtTest>

class TestTsanCanary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_race_in_our_code_is_reported_data()
    {
        QTest::addColumn<QString>("mode");
        // The frames the report must name.
        QTest::addColumn<QByteArrayList>("frames");
        QTest::newRow("in a QThread's run") << QStringLiteral("run") << QByteArrayList{"canary_write"};
        QTest::newRow("in a slot after a queued call") << QStringLiteral("queued") << QByteArrayList{"canary_write"};
        // The suppressions let the port's hand-over from the worker through,
        // and nothing else of it: closing and deleting it is still checked.
        QTest::newRow("closing a port the worker still looks at")
            << QStringLiteral("close") << QByteArrayList{"canary_read_port", "release_device_port"};
    }

    void a_race_in_our_code_is_reported()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArrayList, frames);
        QVERIFY2(qEnvironmentVariable("TSAN_OPTIONS").contains(QLatin1String("halt_on_error=1")),
            "run this through ctest, which sets the suite's TSAN_OPTIONS");
        QProcess helper;
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        helper.start(test_support::built_program("tsan_canary_helper"), {mode});
        QVERIFY2(helper.waitForStarted(5000), qPrintable(helper.errorString()));
        QVERIFY(helper.waitForFinished(30000));

        const QByteArray report = helper.readAllStandardError();
        QVERIFY2(report.contains("WARNING: ThreadSanitizer: data race"), report.constData());
        for (const QByteArray& frame : frames)
            QVERIFY2(report.contains(frame), report.constData());
        // halt_on_error ends the process with the sanitizer's exit code.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 66);
    }
};

QTEST_GUILESS_MAIN(TestTsanCanary)

#include "test_tsan_canary.moc"
