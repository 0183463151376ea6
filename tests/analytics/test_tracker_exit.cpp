// SPDX-License-Identifier: MIT
// The tracker and the end of the program: the posts still under way when the
// event loop ends are waited for, but never for longer than EXIT_WAIT_MS,
// whatever holds them (a service that never answers, a name server that
// never answers, for the service or for a proxy named by host); with nothing
// under way the process ends at once. A tracker also keeps working under a
// later application object. Each case runs test_tracker_exit_helper in a
// process of its own, which ends as the program does.

#include "analytics/test_tracker_server.h"
#include "analytics/tracker.h"
#include "support/build_paths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using tracker_test::HttpServer;

namespace {

// The helper built beside this test; ORVALIS_TRACKER_EXIT_HELPER may name
// another build of it (one with sanitizers, say).
QString helper_path()
{
    return qEnvironmentVariableIsEmpty("ORVALIS_TRACKER_EXIT_HELPER")
        ? test_support::built_program("test_tracker_exit_helper")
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
// The promise: gone at the latest 2 s after the event loop ended.
constexpr qint64 LATEST_EXIT_MS = 2000 + ORVALIS_TSAN_EXIT_PAUSE_MS;
// "At once", with room for a loaded machine.
constexpr qint64 PROMPT_EXIT_MS = 500 + ORVALIS_TSAN_EXIT_PAUSE_MS;

enum class Holdup {
    None, // nothing posted
    LateAnswer, // the service answers after a while
    SilentService, // the service never answers
    HangingLookup, // the name server never answers for the service's host
    HangingProxy, // the proxy's name never resolves
};

} // namespace

Q_DECLARE_METATYPE(Holdup)

class TestTrackerExit : public QObject {
    Q_OBJECT

private:
    // Starts the helper with a clean proxy setting (plus `proxy` for http
    // URLs, when given) and the given measurement ID.
    void start_helper(QProcess& helper, const QUrl& base_url, int rounds, const QString& measurement_id,
        bool control = false, const QString& proxy = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                 "no_proxy", "NO_PROXY"})
            environment.remove(QString::fromLatin1(name));
        if (!proxy.isEmpty())
            environment.insert(QStringLiteral("http_proxy"), proxy);
        environment.insert(QStringLiteral("GOOGLE_ANALYTICS_ID"), measurement_id);
        environment.insert(QStringLiteral("GOOGLE_ANALYTICS_API_SECRET"), QString());
        helper.setProcessEnvironment(environment);
        QStringList arguments{base_url.toString(), QString::number(rounds)};
        if (control)
            arguments.append(QStringLiteral("control"));
        helper.start(helper_path(), arguments);
        QVERIFY2(helper.waitForStarted(5000), qPrintable(helper.errorString()));
        QVERIFY(helper.waitForReadyRead(10000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("posted"));
    }

    // Asks the helper to quit and returns how long it took to end; it must
    // end normally, with code 0 and nothing on standard error. The event
    // loop runs meanwhile, so that the test's server can still answer.
    static qint64 quit(QProcess& helper)
    {
        QElapsedTimer timer;
        qint64 elapsed = -1;
        const QMetaObject::Connection ended
            = connect(&helper, &QProcess::finished, &helper, [&] { elapsed = timer.elapsed(); });
        timer.start();
        helper.write("quit\n");
        const bool finished = QTest::qWaitFor([&] { return elapsed >= 0; }, 10000);
        disconnect(ended);
        if (!finished)
            return -1;
        if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
            return -2;
        const QByteArray errors = helper.readAllStandardError();
        if (!errors.isEmpty()) {
            qWarning("helper said: %s", errors.constData());
            return -3;
        }
        return elapsed;
    }

private Q_SLOTS:
    void exit_waits_for_posts_within_bounds_data()
    {
        QTest::addColumn<Holdup>("holdup");
        QTest::newRow("nothing posted") << Holdup::None;
        QTest::newRow("the service answers late") << Holdup::LateAnswer;
        QTest::newRow("the service never answers") << Holdup::SilentService;
        QTest::newRow("the name server never answers") << Holdup::HangingLookup;
        QTest::newRow("the proxy's name never resolves") << Holdup::HangingProxy;
    }

    void exit_waits_for_posts_within_bounds()
    {
        QFETCH(Holdup, holdup);

        HttpServer::Behaviour behaviour = HttpServer::Behaviour::NoContent;
        if (holdup == Holdup::LateAnswer)
            behaviour = HttpServer::Behaviour::LateNoContent;
        else if (holdup == Holdup::SilentService)
            behaviour = HttpServer::Behaviour::NeverAnswer;
        HttpServer server(behaviour);
        QVERIFY(server.listen());
        // The helper's resolver keeps hang.orvalis.test waiting for a minute
        // and knows no collect.orvalis.test: a post that went past the proxy
        // would fail at once. (Loopback addresses never go through a proxy.)
        QUrl url = server.base_url();
        if (holdup == Holdup::HangingLookup)
            url = QUrl(QStringLiteral("http://hang.orvalis.test/mp/collect"));
        else if (holdup == Holdup::HangingProxy)
            url = QUrl(QStringLiteral("http://collect.orvalis.test/mp/collect"));

        QProcess helper;
        start_helper(helper, url, 1, holdup == Holdup::None ? QString() : QStringLiteral("G-EXIT"), false,
            holdup == Holdup::HangingProxy ? QStringLiteral("http://hang.orvalis.test:3128") : QString());
        if (holdup == Holdup::LateAnswer || holdup == Holdup::SilentService)
            QVERIFY(server.wait_for_requests(1));
        else
            QTest::qWait(100); // whatever was started is under way
        const qint64 answer_due_ms = server.requests().isEmpty()
            ? 0
            : server.requests().first().received_ms + HttpServer::LATE_ANSWER_MS - server.now_ms();

        const qint64 elapsed = quit(helper);
        qInfo("helper ended %lld ms after the quit", elapsed);
        QVERIFY2(elapsed >= 0, "the helper did not end normally and cleanly");

        switch (holdup) {
        case Holdup::None:
            QVERIFY2(elapsed < PROMPT_EXIT_MS, qPrintable(QString::number(elapsed)));
            QVERIFY(server.requests().isEmpty());
            break;
        case Holdup::LateAnswer:
            // Waited for the answer, and not a moment for the deadline.
            QVERIFY2(elapsed >= answer_due_ms - 50 && elapsed < EXIT_WAIT_MS,
                qPrintable(QStringLiteral("%1 ms, the answer was due after %2 ms").arg(elapsed).arg(answer_due_ms)));
            break;
        case Holdup::SilentService:
        case Holdup::HangingLookup:
        case Holdup::HangingProxy:
            QVERIFY2(elapsed >= EXIT_WAIT_MS - 100 && elapsed < LATEST_EXIT_MS, qPrintable(QString::number(elapsed)));
            break;
        }
    }

    // Two application objects one after the other: the first ends with its
    // post still unanswered and drops it; the second gets its event out as
    // well, under the same client ID, and the process ends within the bound.
    // The event tracked before the first application existed never arrives.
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

        const qint64 elapsed = quit(helper);
        QVERIFY2(elapsed >= 0 && elapsed < LATEST_EXIT_MS, qPrintable(QString::number(elapsed)));
        QCOMPARE(silent.requests().size(), 2);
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
        QVERIFY(quit(helper) >= 0);

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(event_name(server.requests().at(0).body), QByteArray("control_1"));
        QVERIFY(server.requests().at(0).target.contains("measurement_id=G-CONTROL&"));
    }
};

QTEST_GUILESS_MAIN(TestTrackerExit)
#include "test_tracker_exit.moc"
