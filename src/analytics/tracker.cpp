#include "analytics/tracker.h"
#include "core/config.h"
#include <QUuid>
QUrl AnalyticsTracker::default_base_url() { return QUrl(QStringLiteral("https://www.google-analytics.com/mp/collect")); }
AnalyticsTracker::AnalyticsTracker(const QString& m, const QString& a, const QUrl& b)
    : measurement_id(m.isEmpty() ? config::GOOGLE_ANALYTICS_ID() : m), api_secret(a.isEmpty() ? config::GOOGLE_ANALYTICS_API_SECRET() : a),
      client_id(QUuid::createUuid().toString(QUuid::WithoutBraces)), base_url(b) {}
AnalyticsTracker::~AnalyticsTracker() = default;
void AnalyticsTracker::enable_tracking() { enabled_ = true; }
void AnalyticsTracker::disable_tracking() { enabled_ = false; }
void AnalyticsTracker::track_event(const QString&, const std::optional<json::Object>&) {}
void AnalyticsTracker::track_screen_view(const QString&, const QString&) {}
void AnalyticsTracker::track_app_start() { start_time_ = QDateTime::currentDateTime(); }
void AnalyticsTracker::track_app_close() {}
void AnalyticsTracker::track_feature_usage(const QString&, const json::Object&) {}
void AnalyticsTracker::track_error(const QString&, const QString&) {}
void AnalyticsTracker::_send_event(const QByteArray&) {}
AnalyticsTracker analytics;
