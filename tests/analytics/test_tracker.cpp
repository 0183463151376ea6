// SPDX-License-Identifier: MIT
// The tracker against an HTTP endpoint of the test's own: the gate, the
// request it makes, the exact body of every operation, and the ways an
// endpoint can fail without the caller noticing.

#include "analytics/test_tracker_server.h"
#include "analytics/tracker.h"

#include <QMutex>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

using tracker_test::HttpServer;
using tracker_test::Request;

namespace {

// This and the next constant use only characters that a URL query carries unescaped, so tests can
// compare the raw request target with their plain text.
const QString ID = QStringLiteral("G-ABC123XYZ");
const QString SECRET = QStringLiteral("s3cr3t-Value_42");

// Wall-clock microseconds since the epoch, the unit of timestamp_micros. Readings taken before and
// after a call bracket the stamp that the call may produce.
qint64 now_micros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Accepts the lower-case form only. The third group must start with the version digit 4, and the
// fourth with 8, 9, a or b, which marks the standard variant.
bool is_uuid4(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

// A body with its two varying values checked for form and masked: the client
// ID becomes CID and the timestamp TS.
struct Masked {
    QByteArray body;
    // Stays empty if the body doesn't begin with a client ID, so comparing it with the tracker's
    // ID then fails.
    QString client_id;
    // Stays at -1 if no numeric timestamp is found, which lies outside every range the tests
    // check.
    qint64 timestamp = -1;
};

// Replaces just the two captured values and leaves the rest byte for byte, so a test can compare
// order, spacing and quoting exactly. A value that doesn't have the expected form is left unmasked
// and makes that comparison fail.
Masked mask(const QByteArray& body)
{
    Masked masked;
    // Latin-1 maps each byte to one character and back again, so a stray non-ASCII byte would
    // survive the round trip and show up in the comparison.
    QString text = QString::fromLatin1(body);
    // Anchored at the start: the client ID has to be the first member of the body.
    static const QRegularExpression client(QStringLiteral("^\\{\"client_id\": \"([^\"]*)\""));
    // Matches a bare number only, so a timestamp sent as a quoted string would stay unmasked.
    static const QRegularExpression stamp(QStringLiteral("\"timestamp_micros\": (-?[0-9]+)"));
    if (const auto match = client.match(text); match.hasMatch()) {
        masked.client_id = match.captured(1);
        text.replace(match.capturedStart(1), match.capturedLength(1), QStringLiteral("CID"));
    }
    // Searched only after the first replacement, so the offsets fit the changed text. Putting CID
    // in place of a 36-character ID moves everything behind it by 33 positions, and a match made
    // earlier would overwrite the wrong characters.
    if (const auto match = stamp.match(text); match.hasMatch()) {
        masked.timestamp = match.captured(1).toLongLong();
        text.replace(match.capturedStart(1), match.capturedLength(1), QStringLiteral("TS"));
    }
    masked.body = text.toLatin1();
    return masked;
}

// params is the inside of the params object as raw JSON, without its braces. For instance, the
// name app_start with "a": 1 gives {"client_id": "CID", "events": [{"name": "app_start", "params":
// {"a": 1}}]}. Order and spacing count, because callers compare the bytes.
QByteArray expected_body(const QByteArray& name, const QByteArray& params)
{
    return R"({"client_id": "CID", "events": [{"name": ")" + name + R"(", "params": {)" + params + "}}]}";
}

// Collects every message the program would log, from any thread.
class MessageCapture {
public:
    // Qt takes a plain function as its one handler for the whole process, so the texts live in
    // static storage and not in the object. Only one capture may exist at a time, since a second
    // one would clear the list of the first.
    MessageCapture()
    {
        const QMutexLocker lock(&mutex());
        texts().clear();
        previous_ = qInstallMessageHandler(&MessageCapture::record);
    }
    // Puts back the handler that was in force before, also when a failed check leaves the test
    // early.
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    // Not copyable, because each copy would restore the previous handler again when destroyed.
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList messages() const
    {
        // The list is copied while the lock is held, so a message logged by another thread
        // meanwhile can't disturb the caller's copy.
        const QMutexLocker lock(&mutex());
        return texts();
    }

private:
    static QMutex& mutex()
    {
        // Created on first use, which the language makes thread-safe, so the handler can rely on
        // it from whichever thread logs first.
        static QMutex m;
        return m;
    }
    static QStringList& texts()
    {
        static QStringList list;
        return list;
    }
    static void record(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        // May run on any thread. The text is only collected and not passed on to the previous
        // handler, so it doesn't appear in the test output.
        const QMutexLocker lock(&mutex());
        texts().append(text);
    }

    QtMessageHandler previous_ = nullptr;
};

// Names the calls so that they can stand in a data table; run() turns each into a real call, and
// event_bodies_data() pairs it with the expected body.
enum class Operation {
    EventWithoutParams,
    EventWithOwnParams,
    EventTimestampFirst,
    ScreenViewWithClass,
    ScreenViewWithoutClass,
    ScreenViewEmptyClass,
    AppStart,
    AppCloseWithoutStart,
    Feature,
    FeatureWithParams,
    ErrorWithMessage,
    ErrorWithoutMessage,
    ErrorEmptyMessage,
    NonAscii,
};

void run(Operation operation, AnalyticsTracker& tracker)
{
    switch (operation) {
    case Operation::EventWithoutParams:
        tracker.track_event(QStringLiteral("custom_event"));
        break;
    case Operation::EventWithOwnParams:
        // app_version clashes with a parameter the tracker adds itself and stands between two
        // others, so the body shows both whose value wins and where it ends up.
        tracker.track_event(QStringLiteral("custom_event"),
            json::Object{{QStringLiteral("first"), 1}, {QStringLiteral("app_version"), QStringLiteral("9.9.9")},
                {QStringLiteral("last"), QStringLiteral("x")}});
        break;
    case Operation::EventTimestampFirst:
        // Here the clash concerns the timestamp and app_name. A 5 that got through would fall
        // outside the time range checked in event_bodies().
        tracker.track_event(QStringLiteral("custom_event"),
            json::Object{{QStringLiteral("timestamp_micros"), 5}, {QStringLiteral("app_name"), QStringLiteral("Other")},
                {QStringLiteral("flag"), true}});
        break;
    case Operation::ScreenViewWithClass:
        tracker.track_screen_view(QStringLiteral("settings"), QStringLiteral("SettingsPage"));
        break;
    case Operation::ScreenViewWithoutClass:
        tracker.track_screen_view(QStringLiteral("settings"));
        break;
    case Operation::ScreenViewEmptyClass:
        // Passes an empty class explicitly, to compare with leaving the argument out; both are
        // expected to fall back to the screen name.
        tracker.track_screen_view(QStringLiteral("settings"), QString());
        break;
    case Operation::AppStart:
        tracker.track_app_start();
        break;
    case Operation::AppCloseWithoutStart:
        tracker.track_app_close();
        break;
    case Operation::Feature:
        tracker.track_feature_usage(QStringLiteral("save_config"));
        break;
    case Operation::FeatureWithParams:
        // The parameters carry a feature_name of their own, which is expected to win over the
        // first argument while keeping the leading position.
        tracker.track_feature_usage(QStringLiteral("save_config"),
            json::Object{{QStringLiteral("port"), QStringLiteral("ttyUSB0")},
                {QStringLiteral("feature_name"), QStringLiteral("load_config")}, {QStringLiteral("count"), 3}});
        break;
    case Operation::ErrorWithMessage:
        // The quotes inside the message have to arrive escaped, or the body wouldn't be valid
        // JSON.
        tracker.track_error(QStringLiteral("serial"), QStringLiteral("Port \"A\" busy"));
        break;
    case Operation::ErrorWithoutMessage:
        tracker.track_error(QStringLiteral("serial"));
        break;
    case Operation::ErrorEmptyMessage:
        tracker.track_error(QStringLiteral("serial"), QString());
        break;
    case Operation::NonAscii:
        // Covers one character that fits a single UTF-16 unit and one that needs a surrogate pair.
        tracker.track_screen_view(QStringLiteral("R\u00e9glages"), QString::fromUcs4(U"Ansicht \U0001F600"));
        break;
    }
}

} // namespace

class TestTracker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The environment may name a proxy; the tests talk to 127.0.0.1 directly.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        // Every test but unanswered_post_times_out() posts to this server, so a failure here stops
        // the whole run at once.
        QVERIFY(server_.listen());
    }

    void construction()
    {
        // The test environment sets GOOGLE_ANALYTICS_ID=G-TESTTEST00 and an
        // empty GOOGLE_ANALYTICS_API_SECRET.
        const AnalyticsTracker defaults;
        QCOMPARE(defaults.measurement_id, QStringLiteral("G-TESTTEST00"));
        QCOMPARE(defaults.api_secret, QString());
        QCOMPARE(defaults.base_url, QUrl(QStringLiteral("https://www.google-analytics.com/mp/collect")));
        QVERIFY(!defaults.enabled());
        // There is no start time until track_app_start() is called, which is how the close event
        // knows to leave out a duration.
        QVERIFY(!defaults.start_time().has_value());
        QVERIFY2(is_uuid4(defaults.client_id), qPrintable(defaults.client_id));

        const AnalyticsTracker given(ID, SECRET, server_.base_url());
        QCOMPARE(given.measurement_id, ID);
        QCOMPARE(given.api_secret, SECRET);
        QCOMPARE(given.base_url, server_.base_url());
        QVERIFY(is_uuid4(given.client_id));
        // Each tracker draws its own client ID, even within one process.
        QVERIFY(given.client_id != defaults.client_id);

        // The shared tracker starts switched off too.
        QVERIFY(!analytics.enabled());
    }

    void gate_keeps_everything_back_data()
    {
        QTest::addColumn<bool>("switch_on");
        QTest::addColumn<bool>("switch_off_again");
        QTest::addColumn<QString>("secret");

        QTest::newRow("never switched on") << false << false << SECRET;
        QTest::newRow("switched on and off again") << true << true << SECRET;
        // Tracking is on in this row, so the missing secret alone has to hold the events back.
        QTest::newRow("no API secret") << true << false << QString();
        // An empty measurement ID cannot be set up in this process (the
        // settings are read once); test_tracker_exit covers it in a process
        // of its own.
    }

    void gate_keeps_everything_back()
    {
        QFETCH(bool, switch_on);
        QFETCH(bool, switch_off_again);
        QFETCH(QString, secret);

        // Installed before the tracker exists, so that a warning from its construction would be
        // caught too.
        const MessageCapture capture;
        AnalyticsTracker gated(ID, secret, server_.base_url());
        if (switch_on)
            gated.enable_tracking();
        if (switch_off_again)
            gated.disable_tracking();

        // The server is shared and keeps the requests of earlier tests, so each test counts from
        // where it started.
        const int before = server_.requests().size();
        gated.track_event(QStringLiteral("custom_event"));
        gated.track_screen_view(QStringLiteral("main"));
        gated.track_app_start();
        gated.track_app_close();
        gated.track_feature_usage(QStringLiteral("save_config"));
        gated.track_error(QStringLiteral("serial"));
        // The gate holds back posts, not bookkeeping: the start is noted in all three rows.
        QVERIFY(gated.start_time().has_value());

        // A tracker that may post, after all of those: its event alone arrives.
        AnalyticsTracker control(ID, SECRET, server_.base_url());
        // Waiting for something not to happen has no natural end. A tracker that may post gives
        // the test an arrival to wait for: once its event is in, the six earlier ones would have
        // had their chance.
        control.enable_tracking();
        control.track_event(QStringLiteral("control"));
        QVERIFY(server_.wait_for_requests(before + 1));
        // Allows for a held-back event that overtakes nothing but arrives late on a connection of
        // its own.
        QTest::qWait(200);
        QCOMPARE(server_.requests().size(), before + 1);
        // The client ID tells whose event came through; the count alone could be right with the
        // wrong sender.
        QCOMPARE(mask(server_.requests().last().body).client_id, control.client_id);
        QCOMPARE(capture.messages(), QStringList());
    }

    void request_line_and_headers()
    {
        AnalyticsTracker tracker(ID, SECRET, server_.base_url());
        tracker.enable_tracking();
        const int before = server_.requests().size();
        tracker.track_event(QStringLiteral("probe"));
        QVERIFY(server_.wait_for_requests(before + 1));

        const Request& request = server_.requests().last();
        QCOMPARE(request.method, QByteArray("POST"));
        // The raw target fixes the order of the two query items as well as their encoding; the
        // decoded comparison below checks the values they carry.
        QCOMPARE(request.target, "/mp/collect?measurement_id=" + ID.toLatin1() + "&api_secret=" + SECRET.toLatin1());
        QCOMPARE(request.path(), QByteArray("/mp/collect"));
        const QUrlQuery query = request.query();
        QCOMPARE(query.queryItems(),
            (QList<std::pair<QString, QString>>{
                {QStringLiteral("measurement_id"), ID}, {QStringLiteral("api_secret"), SECRET}}));
        // Comparing the whole list of values also catches a header that is sent twice.
        QCOMPARE(request.header_values("Content-Type"), QList<QByteArray>{"application/json"});
        QCOMPARE(request.header_values("Content-Length"), QList<QByteArray>{QByteArray::number(request.body.size())});
    }

    void host_given_by_name_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("the system's resolver") << QStringLiteral("localhost");
#ifdef ORVALIS_TEST_RESOLVER
        // From the tests' own resolver: 127.0.0.2 refuses, 127.0.0.1 answers.
        QTest::newRow("first address refuses") << QStringLiteral("refused-first.orvalis.test");
#endif
    }

    // A host given by name: the request names the host, and goes to the
    // first of its addresses that takes the connection.
    void host_given_by_name()
    {
        QFETCH(QString, host);
        QUrl by_name = server_.base_url();
        // Only the host changes. Port and path still lead to the same server, now reached through
        // name resolution.
        by_name.setHost(host);
        AnalyticsTracker tracker(ID, SECRET, by_name);
        tracker.enable_tracking();
        const int before = server_.requests().size();
        const MessageCapture capture;
        tracker.track_event(QStringLiteral("by_name"));
        QVERIFY(server_.wait_for_requests(before + 1));

        const Request& request = server_.requests().last();
        QCOMPARE(request.target, "/mp/collect?measurement_id=" + ID.toLatin1() + "&api_secret=" + SECRET.toLatin1());
        // The header must carry the name as given and not the address it resolved to, together
        // with the port, since the server doesn't listen on the default one.
        QCOMPARE(request.header_values("Host"),
            QList<QByteArray>{host.toLatin1() + ':' + QByteArray::number(server_.port())});
        QCOMPARE(request.header_values("Content-Type"), QList<QByteArray>{"application/json"});
        QVERIFY(request.body.contains(R"("name": "by_name")"));
        // Leaves time for a second post, for example one repeated to another address of the same
        // name, before the count is checked.
        QTest::qWait(100);
        QCOMPARE(server_.requests().size(), before + 1);
        QCOMPARE(capture.messages(), QStringList());
    }

    void event_bodies_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("expected");

        // The three parameters every event gets, in the order in which they are added when the
        // caller passes none of the same name.
        const QByteArray app = R"("app_name": "Orvalis", "app_version": "1.0.0", "timestamp_micros": TS)";
        QTest::newRow("event without parameters")
            << Operation::EventWithoutParams << expected_body("custom_event", app);
        // The caller's order is kept: first, app_version and last stay put, with 9.9.9 replaced by
        // 1.0.0. The two standard names still missing, app_name and the timestamp, are then
        // appended.
        QTest::newRow("event parameters, app_version replaced in place")
            << Operation::EventWithOwnParams
            << expected_body("custom_event",
                   R"("first": 1, "app_version": "1.0.0", "last": "x", )"
                   R"("app_name": "Orvalis", "timestamp_micros": TS)");
        // Two names clash here and keep the caller's positions, so app_version is the only one
        // left to append after flag.
        QTest::newRow("event parameters, timestamp and name replaced in place")
            << Operation::EventTimestampFirst
            << expected_body("custom_event",
                   R"("timestamp_micros": TS, "app_name": "Orvalis", "flag": true, )"
                   R"("app_version": "1.0.0")");
        QTest::newRow("screen view with class")
            << Operation::ScreenViewWithClass
            << expected_body("screen_view", R"("screen_name": "settings", "screen_class": "SettingsPage", )" + app);
        QTest::newRow("screen view, class defaults to the name")
            << Operation::ScreenViewWithoutClass
            << expected_body("screen_view", R"("screen_name": "settings", "screen_class": "settings", )" + app);
        QTest::newRow("screen view, empty class")
            << Operation::ScreenViewEmptyClass
            << expected_body("screen_view", R"("screen_name": "settings", "screen_class": "settings", )" + app);
        QTest::newRow("app start") << Operation::AppStart << expected_body("app_start", app);
        // With no start noted there is no duration in the body; session_duration() covers the
        // other case.
        QTest::newRow("app close without a start")
            << Operation::AppCloseWithoutStart << expected_body("app_close", app);
        QTest::newRow("feature") << Operation::Feature
                                 << expected_body("feature_used", R"("feature_name": "save_config", )" + app);
        QTest::newRow("feature with parameters, name replaced in place")
            << Operation::FeatureWithParams
            << expected_body("feature_used", R"("feature_name": "load_config", "port": "ttyUSB0", "count": 3, )" + app);
        QTest::newRow("error with message")
            << Operation::ErrorWithMessage
            << expected_body(
                   "error_occurred", "\"error_type\": \"serial\", \"error_message\": \"Port \\\"A\\\" busy\", " + app);
        QTest::newRow("error without message")
            << Operation::ErrorWithoutMessage
            << expected_body("error_occurred", R"("error_type": "serial", "error_message": "Unknown error", )" + app);
        QTest::newRow("error with empty message")
            << Operation::ErrorEmptyMessage
            << expected_body("error_occurred", R"("error_type": "serial", "error_message": "Unknown error", )" + app);
        QTest::newRow("accented letter and a character beyond U+FFFF")
            << Operation::NonAscii
            << expected_body(
                   "screen_view", R"("screen_name": "R\u00e9glages", "screen_class": "Ansicht \ud83d\ude00", )" + app);
    }

    void event_bodies()
    {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, expected);

        AnalyticsTracker tracker(ID, SECRET, server_.base_url());
        tracker.enable_tracking();
        const int before = server_.requests().size();
        // These two readings enclose the call alone, not the sending. The stamp must therefore be
        // taken when the event is tracked, however late the request goes out.
        const qint64 earliest = now_micros();
        run(operation, tracker);
        const qint64 latest = now_micros();
        QVERIFY(server_.wait_for_requests(before + 1));
        QCOMPARE(server_.requests().size(), before + 1);

        const Masked masked = mask(server_.requests().last().body);
        QCOMPARE(masked.client_id, tracker.client_id);
        QVERIFY2(masked.timestamp >= earliest && masked.timestamp <= latest,
            qPrintable(QStringLiteral("%1 not in [%2, %3]").arg(masked.timestamp).arg(earliest).arg(latest)));
        QCOMPARE(masked.body, expected);
    }

    void one_client_id_per_tracker()
    {
        AnalyticsTracker first(ID, SECRET, server_.base_url());
        AnalyticsTracker second(ID, SECRET, server_.base_url());
        first.enable_tracking();
        second.enable_tracking();
        const int before = server_.requests().size();

        first.track_app_start();
        // Each event is awaited before the next is sent. Sent together, they could arrive in a
        // different order, and the positions used below would no longer match the trackers.
        QVERIFY(server_.wait_for_requests(before + 1));
        second.track_app_start();
        QVERIFY(server_.wait_for_requests(before + 2));
        first.track_app_close();
        QVERIFY(server_.wait_for_requests(before + 3));

        const QString a = mask(server_.requests().at(before).body).client_id;
        const QString b = mask(server_.requests().at(before + 1).body).client_id;
        const QString c = mask(server_.requests().at(before + 2).body).client_id;
        QVERIFY(is_uuid4(a));
        QVERIFY(is_uuid4(b));
        QCOMPARE(a, first.client_id);
        // The ID stays the same across the events of one tracker, with another tracker's event in
        // between.
        QCOMPARE(c, a);
        QCOMPARE(b, second.client_id);
        QVERIFY(a != b);
    }

    // The start time is noted with tracking off as well; the close reports
    // whole seconds since it, truncated, and leaves the start time in place.
    void session_duration()
    {
        AnalyticsTracker tracker(ID, SECRET, server_.base_url());
        const int before = server_.requests().size();

        const QDateTime start_earliest = QDateTime::currentDateTime();
        // Called while tracking is off, so nothing is posted and only the start time is noted.
        tracker.track_app_start();
        const QDateTime start_latest = QDateTime::currentDateTime();
        QVERIFY(tracker.start_time().has_value());
        QVERIFY(*tracker.start_time() >= start_earliest && *tracker.start_time() <= start_latest);

        tracker.enable_tracking();
        QTest::qWait(1600);
        const QDateTime close_earliest = QDateTime::currentDateTime();
        tracker.track_app_close();
        // The second close has to report a duration as well, which shows that the first one didn't
        // clear the start time.
        tracker.track_app_close();
        const QDateTime close_latest = QDateTime::currentDateTime();
        QVERIFY(server_.wait_for_requests(before + 2));
        QCOMPARE(server_.requests().size(), before + 2);

        // Bounds from the clock readings around the calls; 1.6 s gives 1, not 2.
        const qint64 shortest = start_latest.msecsTo(close_earliest) / 1000;
        // The start was noted between the first two readings and the close between the last two.
        // The inner gap therefore gives the least possible duration and the outer gap the
        // greatest, which keeps the check right on a slow machine.
        const qint64 longest = start_earliest.msecsTo(close_latest) / 1000;
        // The expected body is escaped first so that its braces and brackets match literally, and
        // the placeholder is swapped for the capture group afterwards. The other way round, the
        // group would be escaped too and match nothing.
        static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(QString::fromLatin1(expected_body("app_close",
                                           R"("session_duration_seconds": SECONDS, )"
                                           R"("app_name": "Orvalis", "app_version": "1.0.0", )"
                                           R"("timestamp_micros": TS)")))
                .replace(QStringLiteral("SECONDS"), QStringLiteral("([0-9]+)"))));
        for (int i = 0; i < 2; ++i) {
            const Masked masked = mask(server_.requests().at(before + i).body);
            const auto match = pattern.match(QString::fromLatin1(masked.body));
            QVERIFY2(match.hasMatch(), masked.body.constData());
            const qint64 seconds = match.captured(1).toLongLong();
            QVERIFY2(seconds >= shortest && seconds <= longest, qPrintable(QString::number(seconds)));
        }
        // Makes sure the wait really exceeded a second; otherwise a duration of 0 would have
        // passed the range check.
        QVERIFY(shortest >= 1);
        QVERIFY(tracker.start_time().has_value());
    }

    void failing_endpoint_is_ignored_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("server error") << QStringLiteral("500");
        QTest::newRow("never answers") << QStringLiteral("hang");
        QTest::newRow("connection refused") << QStringLiteral("refused");
        QTest::newRow("host name that does not resolve") << QStringLiteral("unknown host");
    }

    // The call returns at once, nothing is said, and events keep going out:
    // to the failing endpoint and elsewhere.
    void failing_endpoint_is_ignored()
    {
        QFETCH(QString, failure);

        const MessageCapture capture;
        // Stays null for the two failures that need no server, and the code below uses that to
        // tell the cases apart. Declared before the tracker, it also outlives it.
        std::unique_ptr<HttpServer> failing;
        QUrl failing_url;
        if (failure == QLatin1String("refused")) {
            failing_url = tracker_test::refusing_base_url();
        } else if (failure == QLatin1String("unknown host")) {
            // .invalid never resolves (RFC 2606).
            failing_url = QUrl(QStringLiteral("http://collect.orvalis.invalid/mp/collect"));
        } else {
            failing
                = std::make_unique<HttpServer>(failure == QLatin1String("500") ? HttpServer::Behaviour::ServerError
                                                                               : HttpServer::Behaviour::NeverAnswer);
            QVERIFY(failing->listen());
            failing_url = failing->base_url();
        }
        // Makes sure the failure comes from the network and not from a URL that couldn't be
        // parsed.
        QVERIFY(failing_url.isValid());

        AnalyticsTracker tracker(ID, SECRET, failing_url);
        tracker.enable_tracking();
        QElapsedTimer timer;
        timer.start();
        tracker.track_app_start();
        // Far below the five seconds for which an unanswered post is kept open, so a call that
        // waited for its reply would be noticed here.
        QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
        if (failing)
            QVERIFY(failing->wait_for_requests(1));
        else
            QTest::qWait(200); // give the refusal time to come back

        timer.restart();
        tracker.track_feature_usage(QStringLiteral("save_config"));
        QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
        if (failing) {
            // With the endpoint that never answers, the first post is still pending at this point,
            // so the second one must not have to wait for it.
            QVERIFY(failing->wait_for_requests(2));
            QCOMPARE(mask(failing->requests().at(1).body).client_id, tracker.client_id);
        }

        // A second tracker with a working endpoint shows that a failure doesn't hold up posts to
        // another address.
        AnalyticsTracker elsewhere(ID, SECRET, server_.base_url());
        elsewhere.enable_tracking();
        const int before = server_.requests().size();
        elsewhere.track_app_start();
        QVERIFY(server_.wait_for_requests(before + 1));
        QTest::qWait(100);
        QCOMPARE(capture.messages(), QStringList());
    }

    // The client gives up on a post that gets no answer after five seconds
    // and closes the connection.
    void unanswered_post_times_out()
    {
        HttpServer silent(HttpServer::Behaviour::NeverAnswer);
        QVERIFY(silent.listen());
        AnalyticsTracker tracker(ID, SECRET, silent.base_url());
        tracker.enable_tracking();
        tracker.track_app_start();
        QVERIFY(silent.wait_for_requests(1));

        // Waits up to twice the expected five seconds, so a timeout that comes somewhat late is
        // reported by the range check with its value.
        QTRY_VERIFY_WITH_TIMEOUT(!silent.disconnections_ms().isEmpty(), 10000);
        // Both times are recorded by the server, so the time needed to connect doesn't count.
        const qint64 waited = silent.disconnections_ms().first() - silent.requests().first().received_ms;
        // Allows half a second less and one second more than five seconds, for timer inaccuracy
        // and a busy machine.
        QVERIFY2(waited >= 4500 && waited <= 6000, qPrintable(QString::number(waited)));
    }

    void unwritable_parameters_are_dropped()
    {
        const MessageCapture capture;
        AnalyticsTracker tracker(ID, SECRET, server_.base_url());
        tracker.enable_tracking();
        const int before = server_.requests().size();

        // NaN has no representation in JSON. The whole event has to be dropped, since sending it
        // without the parameter or with a made-up value would misreport it.
        tracker.track_event(QStringLiteral("bad"), json::Object{{QStringLiteral("ratio"), std::nan("")}});
        // A nested map is refused in the same way, here through track_feature_usage(), so more
        // than one entry point is covered.
        tracker.track_feature_usage(
            QStringLiteral("bad"), json::Object{{QStringLiteral("map"), QVariantMap{{QStringLiteral("a"), 1}}}});
        // Sent last to give the test something to wait for; it also shows that dropped events
        // don't block later ones.
        tracker.track_event(QStringLiteral("good"));

        QVERIFY(server_.wait_for_requests(before + 1));
        QTest::qWait(100);
        QCOMPARE(server_.requests().size(), before + 1);
        QVERIFY(server_.requests().last().body.contains(R"("name": "good")"));
        QCOMPARE(capture.messages(), QStringList());
    }

    // An event from a worker thread is posted by the application's thread.
    void event_from_another_thread()
    {
        AnalyticsTracker tracker(ID, SECRET, server_.base_url());
        tracker.enable_tracking();
        const int before = server_.requests().size();

        const qint64 earliest = now_micros();
        // A plain thread joined with pthread_join, which ThreadSanitizer sees;
        // QThread's wait is a futex it does not.
        std::thread worker([&tracker] { tracker.track_error(QStringLiteral("worker"), QStringLiteral("from afar")); });
        // The application's thread is blocked here and can post only once the worker has finished.
        // The tracker captured by reference therefore outlives its use in the worker.
        worker.join();
        // Read before the post can go out, so the timestamp has to come from the call in the
        // worker and not from the moment of posting.
        const qint64 latest = now_micros();

        QVERIFY(server_.wait_for_requests(before + 1));
        const Masked masked = mask(server_.requests().last().body);
        QVERIFY(masked.timestamp >= earliest && masked.timestamp <= latest);
        QCOMPARE(masked.body,
            expected_body("error_occurred",
                R"("error_type": "worker", "error_message": "from afar", )"
                R"("app_name": "Orvalis", "app_version": "1.0.0", )"
                R"("timestamp_micros": TS)"));
    }

private:
    // One server for all tests, accepting each request with an empty reply. Its list of requests
    // only grows, so tests index from the count they took at their start.
    HttpServer server_{HttpServer::Behaviour::NoContent};
};

// Creates a QCoreApplication, which supplies the event loop for networking without needing a
// display.
QTEST_GUILESS_MAIN(TestTracker)
#include "test_tracker.moc"
