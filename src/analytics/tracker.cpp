#include "analytics/tracker.h"

#include "core/config.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>

namespace {

constexpr int TRANSFER_TIMEOUT_MS = 5000;

// The manager behind every tracker. It is made on the application's thread at
// the first post, as a child of the QCoreApplication of the day, and deleted
// by that application's post routine: early in its destructor, while the event
// loop machinery still stands. Deleting the manager drops any reply still in
// flight, so a server that never answers cannot hold up the exit. Touched
// only on the application's thread.
QPointer<QNetworkAccessManager> shared_manager;

// A name look-up that has found the host's addresses, waiting for the
// application's thread to post the event.
struct FinishedLookup {
    QUrl url;
    QByteArray body;
    QList<QHostAddress> addresses;
    std::chrono::steady_clock::time_point started;
};

// Where look-up threads leave their results: the receiver (on the
// application's thread, while a manager lives) is woken with an event and
// takes them under the lock. Look-ups run on detached threads that may end at
// any time, even while the process is ending, so this is made once and never
// destroyed.
struct LookupHandOff {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::vector<FinishedLookup> finished;
};

LookupHandOff& lookup_hand_off()
{
    static auto* const hand_off = new LookupHandOff;
    return *hand_off;
}

void post_to_address(const QUrl& url, const QByteArray& body, const QList<QHostAddress>& addresses, qsizetype index,
    std::chrono::steady_clock::time_point started);

// Posts what the look-up threads have left, when they say so. It is a child
// of the manager and receives nothing but those wake-ups.
class LookupReceiver : public QObject {
public:
    using QObject::QObject;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        std::vector<FinishedLookup> finished;
        {
            const std::lock_guard lock(lookup_hand_off().mutex);
            finished.swap(lookup_hand_off().finished);
        }
        for (const FinishedLookup& lookup : finished)
            post_to_address(lookup.url, lookup.body, lookup.addresses, 0, lookup.started);
        return true;
    }
};

void release_manager()
{
    std::vector<FinishedLookup> abandoned;
    {
        const std::lock_guard lock(lookup_hand_off().mutex);
        lookup_hand_off().receiver = nullptr;
        abandoned.swap(lookup_hand_off().finished);
    }
    // Cleared first, so that nothing the deletion sets off posts again.
    QNetworkAccessManager* manager = shared_manager.data();
    shared_manager = nullptr;
    delete manager;
}

QNetworkAccessManager* network_manager()
{
    if (!shared_manager) {
        shared_manager = new QNetworkAccessManager(QCoreApplication::instance());
        auto* receiver = new LookupReceiver(shared_manager.data());
        {
            const std::lock_guard lock(lookup_hand_off().mutex);
            lookup_hand_off().receiver = receiver;
        }
        // Post routines run once and are then forgotten, so a later
        // application registers again along with its new manager.
        qAddPostRoutine(release_manager);
    }
    return shared_manager;
}

// The addresses of `host` (in ASCII-compatible form), in the resolver's order
// of preference; none when it cannot be resolved. Blocks for as long as the
// resolver takes.
QList<QHostAddress> resolve(const QByteArray& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    QList<QHostAddress> addresses;
    if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !addresses.contains(address))
            addresses.append(address);
    }
    freeaddrinfo(found);
    return addresses;
}

// Failures that say nothing about the server, only that this address could
// not be reached: the next address of the host is worth a try.
bool worth_another_address(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}

// The post's time is shared by every address tried, so a retry gets what is left.
QNetworkRequest make_request(const QUrl& url, int timeout_ms = TRANSFER_TIMEOUT_MS)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(timeout_ms);
    return request;
}

// Fire and forget: the reply is released when it finishes, however it ends,
// and its outcome is never looked at.
void post_direct(const QUrl& url, const QByteArray& body)
{
    QNetworkReply* reply = network_manager()->post(make_request(url), body);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// Posts to addresses[index] of url's host, on the application's thread. The
// request names the host as usual (Host header, certificate check, server
// name); only the connection goes to the address. A connection that fails
// moves on to the next address while the post's time lasts.
void post_to_address(const QUrl& url, const QByteArray& body, const QList<QHostAddress>& addresses, qsizetype index,
    std::chrono::steady_clock::time_point started)
{
    using namespace std::chrono;
    const auto spent = duration_cast<milliseconds>(steady_clock::now() - started).count();
    if (index >= addresses.size() || spent >= TRANSFER_TIMEOUT_MS || !shared_manager)
        return;

    QUrl target = url;
    target.setHost(addresses.at(index).toString());
    QNetworkRequest request = make_request(target, int(TRANSFER_TIMEOUT_MS - spent));
    request.setPeerVerifyName(url.host());
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    request.setRawHeader(QByteArrayLiteral("Host"), host);

    QNetworkReply* reply = shared_manager->post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [=] {
        reply->deleteLater();
        if (worth_another_address(reply->error()))
            post_to_address(url, body, addresses, index + 1, started);
    });
}

// Looks the host up on a detached thread of its own, then posts from the
// application's thread. Qt's own look-ups are waited for when the
// application ends, so a resolver that hangs (no network, a name server that
// never answers) would hold the exit for as long as it hangs; a detached
// thread is simply abandoned with the process. A host given as an address,
// or reached through a proxy (which does its own look-up), is posted to
// directly.
void post_now(const QUrl& url, const QByteArray& body)
{
    if (!QCoreApplication::instance())
        return;
    // Made now, on this thread, so that a look-up has a receiver to hand its
    // result to.
    network_manager();

    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    const bool through_proxy = !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy
        && proxies.first().type() != QNetworkProxy::DefaultProxy;
    if (through_proxy || QHostAddress().setAddress(url.host())) {
        post_direct(url, body);
        return;
    }

    const QByteArray host = QUrl::toAce(url.host());
    const auto started = std::chrono::steady_clock::now();
    try {
        std::thread([host, url, body, started] {
            FinishedLookup lookup{url, body, resolve(host), started};
            if (lookup.addresses.isEmpty())
                return;
            const std::lock_guard lock(lookup_hand_off().mutex);
            if (!lookup_hand_off().receiver)
                return;
            lookup_hand_off().finished.push_back(std::move(lookup));
            QCoreApplication::postEvent(lookup_hand_off().receiver, new QEvent(QEvent::User));
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the event is lost, like any other failure.
    }
}

qint64 now_micros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

QUrl AnalyticsTracker::default_base_url()
{
    return QUrl(QStringLiteral("https://www.google-analytics.com/mp/collect"));
}

AnalyticsTracker::AnalyticsTracker(const QString& measurement_id, const QString& api_secret, const QUrl& base_url)
    : measurement_id(measurement_id.isEmpty() ? config::GOOGLE_ANALYTICS_ID() : measurement_id)
    , api_secret(api_secret.isEmpty() ? config::GOOGLE_ANALYTICS_API_SECRET() : api_secret)
    , client_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , base_url(base_url)
{
}

AnalyticsTracker::~AnalyticsTracker() = default;

void AnalyticsTracker::enable_tracking()
{
    enabled_ = true;
}

void AnalyticsTracker::disable_tracking()
{
    enabled_ = false;
}

void AnalyticsTracker::track_event(const QString& event_name, const std::optional<json::Object>& parameters)
{
    if (!enabled_ || measurement_id.isEmpty() || api_secret.isEmpty())
        return;

    json::Object params = parameters.value_or(json::Object());
    json::set_member(params, QStringLiteral("app_name"), QString::fromLatin1(config::APP_NAME));
    json::set_member(params, QStringLiteral("app_version"), QString::fromLatin1(config::APP_VERSION));
    json::set_member(params, QStringLiteral("timestamp_micros"), now_micros());

    const json::Object event{
        {QStringLiteral("name"), event_name},
        {QStringLiteral("params"), QVariant::fromValue(params)},
    };
    const json::Object body{
        {QStringLiteral("client_id"), client_id},
        {QStringLiteral("events"), QVariantList{QVariant::fromValue(event)}},
    };
    const std::optional<QByteArray> text = json::write(body);
    if (!text)
        return;
    _send_event(*text);
}

void AnalyticsTracker::track_screen_view(const QString& screen_name, const QString& screen_class)
{
    track_event(QStringLiteral("screen_view"),
        json::Object{
            {QStringLiteral("screen_name"), screen_name},
            {QStringLiteral("screen_class"), screen_class.isEmpty() ? screen_name : screen_class},
        });
}

void AnalyticsTracker::track_app_start()
{
    start_time_ = QDateTime::currentDateTime();
    track_event(config::analytics_event("app_start"));
}

void AnalyticsTracker::track_app_close()
{
    json::Object params;
    if (start_time_) {
        // Integer division truncates toward zero, also for a clock that went back.
        const qint64 seconds = start_time_->msecsTo(QDateTime::currentDateTime()) / 1000;
        params.append({QStringLiteral("session_duration_seconds"), seconds});
    }
    track_event(config::analytics_event("app_close"), params);
}

void AnalyticsTracker::track_feature_usage(const QString& feature_name, const json::Object& additional_params)
{
    json::Object params{{QStringLiteral("feature_name"), feature_name}};
    for (const auto& [name, value] : additional_params)
        json::set_member(params, name, value);
    track_event(config::analytics_event("feature_used"), params);
}

void AnalyticsTracker::track_error(const QString& error_type, const QString& error_message)
{
    track_event(config::analytics_event("error_occurred"),
        json::Object{
            {QStringLiteral("error_type"), error_type},
            {QStringLiteral("error_message"),
                error_message.isEmpty() ? QStringLiteral("Unknown error") : error_message},
        });
}

void AnalyticsTracker::_send_event(const QByteArray& event_data)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;

    // The identifiers go in as they are.
    const QUrl url(base_url.toString() + QStringLiteral("?measurement_id=") + measurement_id
        + QStringLiteral("&api_secret=") + api_secret);

    if (QThread::currentThread() == app->thread()) {
        post_now(url, event_data);
        return;
    }
    // From another thread, hand the post to the application's thread; if the
    // application goes first, the queued call goes with it.
    QMetaObject::invokeMethod(
        app, [url, event_data] { post_now(url, event_data); }, Qt::QueuedConnection);
}

AnalyticsTracker analytics;
