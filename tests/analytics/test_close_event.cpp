// SPDX-License-Identifier: MIT
// The close event arrives. The configuration window, in a process of its own
// (close_event_helper) that starts and ends as the program does, is closed
// through File > Exit, its shortcut and the platform's close request; each
// time the window goes at once, app_close reaches the service with the
// session's length and the client ID of app_start, and the process ends as
// soon as the service has answered. Without consent nothing is posted and the
// process ends at once.

#include "analytics/test_tracker_server.h"
#include "analytics/tracker.h"
#include "support/build_paths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using tracker_test::HttpServer;

namespace {

QString field(const QByteArray& body, const char* pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromLatin1(body)).captured(1);
}

// ThreadSanitizer pauses a second at exit while other threads are alive.
#if defined(__SANITIZE_THREAD__)
constexpr qint64 TSAN_EXIT_PAUSE_MS = 1000;
#else
constexpr qint64 TSAN_EXIT_PAUSE_MS = 0;
#endif
// Well short of the exit wait: the process did not wait for its deadline.
constexpr qint64 ANSWERED_EXIT_MS = EXIT_WAIT_MS - 500 + TSAN_EXIT_PAUSE_MS;

} // namespace

class TestCloseEvent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void close_event_arrives_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<int>("session_ms"); // how long the window stays open

        QTest::newRow("File > Exit, after a second") << QStringLiteral("exit-action") << true << 1100;
        QTest::newRow("Ctrl+Q") << QStringLiteral("ctrl-q") << true << 0;
        QTest::newRow("close button") << QStringLiteral("close-button") << true << 0;
        QTest::newRow("no consent") << QStringLiteral("exit-action") << false << 0;
    }

    void close_event_arrives()
    {
        QFETCH(QString, how);
        QFETCH(bool, consent);
        QFETCH(int, session_ms);

        HttpServer server(HttpServer::Behaviour::NoContent);
        QVERIFY(server.listen());
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            environment.remove(QString::fromLatin1(name));
        helper.setProcessEnvironment(environment);
        QElapsedTimer session;
        session.start();
        helper.start(test_support::built_program("close_event_helper"),
            {server.base_url().toString(), consent ? QStringLiteral("on") : QStringLiteral("off"), how});
        QVERIFY2(helper.waitForStarted(5000), qPrintable(helper.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine(), 10000);
        QCOMPARE(helper.readLine().trimmed(), QByteArray("shown"));
        if (consent)
            QVERIFY(server.wait_for_requests(1));
        if (session_ms > 0)
            QTest::qWait(session_ms);

        qint64 ended_ms = -1;
        QElapsedTimer close;
        connect(&helper, &QProcess::finished, &helper, [&] { ended_ms = close.elapsed(); });
        close.start();
        helper.write("close\n");
        QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine(), 5000);
        QCOMPARE(helper.readLine().trimmed(), QByteArray("hidden"));
        QTRY_VERIFY_WITH_TIMEOUT(ended_ms >= 0, 10000);
        const qint64 session_length_ms = session.elapsed();
        qInfo("the process ended %lld ms after the close", ended_ms);
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);

        if (!consent) {
            QVERIFY2(ended_ms < 500 + TSAN_EXIT_PAUSE_MS, qPrintable(QString::number(ended_ms)));
            QVERIFY(server.requests().isEmpty());
            return;
        }
        QVERIFY2(ended_ms < ANSWERED_EXIT_MS, qPrintable(QString::number(ended_ms)));
        QCOMPARE(server.requests().size(), 2);
        const QByteArray start = server.requests().at(0).body;
        const QByteArray close_event = server.requests().at(1).body;
        QCOMPARE(field(start, "\"name\": \"([a-z_]+)\""), QStringLiteral("app_start"));
        QCOMPARE(field(close_event, "\"name\": \"([a-z_]+)\""), QStringLiteral("app_close"));
        const QString client_id = field(start, "^\\{\"client_id\": \"([0-9a-f-]{36})\"");
        QVERIFY(!client_id.isEmpty());
        QCOMPARE(field(close_event, "^\\{\"client_id\": \"([0-9a-f-]{36})\""), client_id);
        const QString seconds = field(close_event, "\"session_duration_seconds\": (-?[0-9]+),");
        QVERIFY2(!seconds.isEmpty(), close_event.constData());
        QVERIFY2(seconds.toLongLong() >= session_ms / 1000 && seconds.toLongLong() <= session_length_ms / 1000,
            close_event.constData());
    }
};

QTEST_GUILESS_MAIN(TestCloseEvent)
#include "test_close_event.moc"
