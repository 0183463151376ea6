#include "analytics/tracker.h"

#include "core/config.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <chrono>

namespace {

constexpr int TRANSFER_TIMEOUT_MS = 5000;

// The manager behind every tracker. It is made on the application's thread at
// the first post, as a child of the QCoreApplication of the day, and deleted
// by that application's post routine: early in its destructor, while the event
// loop machinery still stands. Deleting the manager drops any reply still in
// flight, so a server that never answers cannot hold up the exit. Touched
// only on the application's thread.
QPointer<QNetworkAccessManager> shared_manager;

void release_manager()
{
    delete shared_manager.data();
}

QNetworkAccessManager* network_manager()
{
    if (!shared_manager) {
        shared_manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Post routines run once and are then forgotten, so a later
        // application registers again along with its new manager.
        qAddPostRoutine(release_manager);
    }
    return shared_manager;
}

// Fire and forget: the reply is released when it finishes, however it ends,
// and its outcome is never looked at.
void post_now(const QUrl& url, const QByteArray& body)
{
    if (!QCoreApplication::instance())
        return;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(TRANSFER_TIMEOUT_MS);
    QNetworkReply* reply = network_manager()->post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

qint64 now_micros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

QUrl AnalyticsTracker::default_base_url()
{
    return QUrl(QStringLiteral("https://www.google-analytics.com/mp/collect"));
}

AnalyticsTracker::AnalyticsTracker(const QString& measurement_id, const QString& api_secret, const QUrl& base_url)
    : measurement_id(measurement_id.isEmpty() ? config::GOOGLE_ANALYTICS_ID() : measurement_id),
      api_secret(api_secret.isEmpty() ? config::GOOGLE_ANALYTICS_API_SECRET() : api_secret),
      client_id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      base_url(base_url)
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
    QMetaObject::invokeMethod(app, [url, event_data] { post_now(url, event_data); }, Qt::QueuedConnection);
}

AnalyticsTracker analytics;
