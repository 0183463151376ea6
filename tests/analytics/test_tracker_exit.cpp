// The tracker and the end of the application: a post still in flight must not
// hold up the exit, crash or leave anything behind, and a tracker keeps
// working under a later application object. Each case runs
// test_tracker_exit_helper in a process of its own.

#include "analytics/test_tracker_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using tracker_test::HttpServer;

namespace {

// The helper built beside this test; ORVALIS_TRACKER_EXIT_HELPER may name
// another build of it (one with sanitizers, say).
QString helper_path()
{
    return qEnvironmentVariableIsEmpty("ORVALIS_TRACKER_EXIT_HELPER")
        ? QStringLiteral(ORVALIS_TRACKER_EXIT_HELPER)
        : qEnvironmentVariable("ORVALIS_TRACKER_EXIT_HELPER");
}

QByteArray event_name(const QByteArray& body)
{
    static const QRegularExpression name(QStringLiteral("\"name\": \"([^\"]*)\""));
    return name.match(QString::fromLatin1(body)).captured(1).toLatin1();
}

QByteArray client_id(const QByteArray& body)
{
    static const QRegularExpression id(QStringLiteral("^\\{\"client_id\": \"([0-9a-f-]{36})\""));
    return id.match(QString::fromLatin1(body)).captured(1).toLatin1();
}

// How long the helper may take to end after "quit" with a post in flight.
// ThreadSanitizer pauses a second at exit while any other thread is still
// alive, to catch races with the exit itself; that pause is the tool's.
#if defined(__SANITIZE_THREAD__)
#define ORVALIS_TSAN_EXIT_PAUSE_MS 1000
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVALIS_TSAN_EXIT_PAUSE_MS 1000
#endif
#endif
#ifndef ORVALIS_TSAN_EXIT_PAUSE_MS
#define ORVALIS_TSAN_EXIT_PAUSE_MS 0
#endif
constexpr qint64 exit_budget_ms = 1000 + ORVALIS_TSAN_EXIT_PAUSE_MS;

} // namespace

class TestTrackerExit : public QObject {
    Q_OBJECT

private:
    // Starts the helper with a clean proxy setting and the given measurement ID.
    void start_helper(
        QProcess& helper, const QUrl& base_url, int rounds, const QString& measurement_id, bool control = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("GOOGLE_ANALYTICS_ID"), measurement_id);
        environment.insert(QStringLiteral("GOOGLE_ANALYTICS_API_SECRET"), QString());
        helper.setProcessEnvironment(environment);
        QStringList arguments{base_url.toString(), QString::number(rounds)};
        if (control)
            arguments.append(QStringLiteral("control"));
        helper.start(helper_path(), arguments);
        QVERIFY2(helper.waitForStarted(5000), qPrintable(helper.errorString()));
    }

    // Asks the helper to quit; it must end within the budget, normally, with
    // code 0 and nothing on standard error.
    void quit_promptly(QProcess& helper, const char* pending)
    {
        QElapsedTimer timer;
        timer.start();
        helper.write("quit\n");
        QVERIFY(helper.waitForFinished(10000));
        const qint64 elapsed = timer.elapsed();
        qInfo("helper exited %lld ms after the quit, with %s", elapsed, pending);

        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QVERIFY2(elapsed < exit_budget_ms, qPrintable(QString::number(elapsed)));
        const QByteArray errors = helper.readAllStandardError();
        QVERIFY2(errors.isEmpty(), errors.constData());
    }

private Q_SLOTS:
    void exit_with_post_in_flight()
    {
        HttpServer silent(HttpServer::Behaviour::NeverAnswer);
        QVERIFY(silent.listen());
        QProcess helper;
        start_helper(helper, silent.base_url(), 1, QStringLiteral("G-EXIT"));

        // The request has arrived and will never be answered.
        QVERIFY(silent.wait_for_requests(1));
        QCOMPARE(event_name(silent.requests().at(0).body), QByteArray("round_1"));

        quit_promptly(helper, "a post in flight");
    }

    // A name server that never answers: the look-up of the endpoint's host
    // is still under way when the program ends, and must not hold it up.
    // (The helper's resolver keeps hang.orvalis.test waiting for a minute.)
    void exit_while_the_name_lookup_hangs()
    {
        QProcess helper;
        start_helper(
            helper, QUrl(QStringLiteral("http://hang.orvalis.test/mp/collect")), 1, QStringLiteral("G-LOOKUP"));
        QVERIFY(helper.waitForReadyRead(10000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("posted"));
        QTest::qWait(100); // the look-up is under way

        quit_promptly(helper, "a name look-up hanging");
    }

    // Two application objects one after the other, each ending with its post
    // still unanswered: the second gets its event out as well, under the same
    // client ID, and the process still ends promptly. The event tracked before
    // the first application existed never arrives.
    void tracker_outlives_an_application()
    {
        HttpServer silent(HttpServer::Behaviour::NeverAnswer);
        QVERIFY(silent.listen());
        QProcess helper;
        start_helper(helper, silent.base_url(), 2, QStringLiteral("G-AGAIN"));

        QVERIFY(silent.wait_for_requests(1));
        helper.write("quit\n");
        QVERIFY(silent.wait_for_requests(2));
        QCOMPARE(event_name(silent.requests().at(0).body), QByteArray("round_1"));
        QCOMPARE(event_name(silent.requests().at(1).body), QByteArray("round_2"));
        const QByteArray first_id = client_id(silent.requests().at(0).body);
        QVERIFY(!first_id.isEmpty());
        QCOMPARE(client_id(silent.requests().at(1).body), first_id);

        QElapsedTimer timer;
        timer.start();
        helper.write("quit\n");
        QVERIFY(helper.waitForFinished(10000));
        QVERIFY2(timer.elapsed() < exit_budget_ms, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(silent.requests().size(), 2);
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        const QByteArray errors = helper.readAllStandardError();
        QVERIFY2(errors.isEmpty(), errors.constData());
    }

    // With GOOGLE_ANALYTICS_ID present but empty, the tracker that relies on
    // it posts nothing; a tracker with an ID of its own still does.
    void empty_measurement_id_keeps_events_back()
    {
        HttpServer server(HttpServer::Behaviour::NoContent);
        QVERIFY(server.listen());
        QProcess helper;
        start_helper(helper, server.base_url(), 1, QString(), true);

        QVERIFY(server.wait_for_requests(1));
        QTest::qWait(200);
        helper.write("quit\n");
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitCode(), 0);

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(event_name(server.requests().at(0).body), QByteArray("control_1"));
        QVERIFY(server.requests().at(0).target.contains("measurement_id=G-CONTROL&"));
    }
};

QTEST_GUILESS_MAIN(TestTrackerExit)
#include "test_tracker_exit.moc"
