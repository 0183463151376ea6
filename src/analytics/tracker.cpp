// SPDX-License-Identifier: MIT
#include "analytics/tracker.h"

#include "analytics/transport.h"
#include "app/settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

qint64 now_micros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString event_name(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

QUrl AnalyticsTracker::default_base_url()
{
    return QUrl(QStringLiteral("https://www.google-analytics.com/mp/collect"));
}

AnalyticsTracker::AnalyticsTracker(const QString& measurement_id, const QString& api_secret, const QUrl& base_url)
    : measurement_id(measurement_id.isEmpty() ? config::analytics_identifiers().GOOGLE_ANALYTICS_ID : measurement_id)
    , api_secret(api_secret.isEmpty() ? config::analytics_identifiers().GOOGLE_ANALYTICS_API_SECRET : api_secret)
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
    track_event(event_name(config::ANALYTICS_EVENTS.app_start));
}

void AnalyticsTracker::track_app_close()
{
    json::Object params;
    if (start_time_) {
        // Integer division truncates toward zero, also for a clock that went back.
        const qint64 seconds = start_time_->msecsTo(QDateTime::currentDateTime()) / 1000;
        params.append({QStringLiteral("session_duration_seconds"), seconds});
    }
    track_event(event_name(config::ANALYTICS_EVENTS.app_close), params);
}

void AnalyticsTracker::track_feature_usage(const QString& feature_name, const json::Object& additional_params)
{
    json::Object params{{QStringLiteral("feature_name"), feature_name}};
    for (const auto& [name, value] : additional_params)
        json::set_member(params, name, value);
    track_event(event_name(config::ANALYTICS_EVENTS.feature_used), params);
}

void AnalyticsTracker::track_error(const QString& error_type, const QString& error_message)
{
    track_event(event_name(config::ANALYTICS_EVENTS.error_occurred),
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
    const QString url = base_url.toString() + QStringLiteral("?measurement_id=") + measurement_id
        + QStringLiteral("&api_secret=") + api_secret;

    if (QThread::currentThread() == app->thread()) {
        transport::post(url, event_data);
        return;
    }
    // From another thread, hand the post to the application's thread; if the
    // application goes first, the queued call goes with it.
    QMetaObject::invokeMethod(
        app, [url, event_data] { transport::post(url, event_data); }, Qt::QueuedConnection);
}

AnalyticsTracker analytics;

// When posts are still under way at the deadline, the process ends here,
// without the destructors of the application object and of static data.
// Qt looks host names up in a thread pool that the application waits for
// when it is destroyed (QTBUG-14092), so a post whose look-up hangs (a name
// server that never answers, for the service or for a proxy named by host)
// would hold the process for as long as the resolver hangs: 60 s measured,
// against a test resolver that hangs for a minute, where this ends it after
// EXIT_WAIT_MS (1.5 s measured). Aborting the posts would not help, as the
// look-up goes on in the pool. Nothing of ours is left to write by then: the
// consent dialogs synced the settings store when they went, the window has
// closed its port, and the standard streams are flushed here; the posts
// themselves would be dropped by the destructors anyway. A run with nothing
// under way, or whose posts all ended in time, ends the ordinary way.
int finish_posts_at_exit(int exit_code)
{
    if (transport::wait_for_posts(QDeadlineTimer(EXIT_WAIT_MS)))
        return exit_code;
    std::fflush(nullptr);
    std::_Exit(exit_code);
}
