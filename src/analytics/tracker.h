#pragma once

// Anonymous usage events, posted to the GA4 Measurement Protocol.
// Tracking is off until the user consents; posting is fire-and-forget.

#include "core/json_writer.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

class AnalyticsTracker {
public:
    static QUrl default_base_url();

    // Empty identifiers fall back to the settings. `base_url` is the
    // collection endpoint; tests point it at a server of their own.
    explicit AnalyticsTracker(const QString& measurement_id = {}, const QString& api_secret = {},
                              const QUrl& base_url = default_base_url());
    AnalyticsTracker(const AnalyticsTracker&) = delete;
    AnalyticsTracker& operator=(const AnalyticsTracker&) = delete;
    ~AnalyticsTracker();

    void enable_tracking();
    void disable_tracking();

    void track_event(const QString& event_name, const std::optional<json::Object>& parameters = std::nullopt);
    void track_screen_view(const QString& screen_name, const QString& screen_class = {});
    void track_app_start();
    void track_app_close();
    void track_feature_usage(const QString& feature_name, const json::Object& additional_params = {});
    void track_error(const QString& error_type, const QString& error_message = {});

    const QString measurement_id;
    const QString api_secret;
    const QString client_id;
    const QUrl base_url;

    bool enabled() const { return enabled_; }
    const std::optional<QDateTime>& start_time() const { return start_time_; }

private:
    void _send_event(const QByteArray& event_data);

    bool enabled_ = false;
    std::optional<QDateTime> start_time_;
};

// The program's one tracker.
extern AnalyticsTracker analytics;
