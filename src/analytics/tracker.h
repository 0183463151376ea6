#pragma once

// Anonymous usage events, posted to the GA4 Measurement Protocol.
// Tracking is off until the user consents; posting is fire-and-forget.
//
// Requests go out through one QNetworkAccessManager on the application's
// thread, made at the first post and released when the QCoreApplication goes
// away, so the caller never waits and nothing outlives the application. The
// endpoint's name is looked up on a detached thread per post, which the
// process abandons when it ends: a name server that hangs never holds up the
// exit.
// Whatever goes wrong on the way (no network, TLS, time-out, a body that
// cannot be written) is dropped without a word.

#include "core/json_writer.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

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

    // Posts one event unless tracking is off or an identifier is missing.
    // app_name, app_version and timestamp_micros are added to the parameters
    // (replacing the caller's values of those names in place).
    void track_event(const QString& event_name, const std::optional<json::Object>& parameters = std::nullopt);
    void track_screen_view(const QString& screen_name, const QString& screen_class = {});
    // Notes the start time, even with tracking off, then posts app_start.
    void track_app_start();
    // Posts app_close, with the whole seconds since the start when there was one.
    void track_app_close();
    void track_feature_usage(const QString& feature_name, const json::Object& additional_params = {});
    void track_error(const QString& error_type, const QString& error_message = {});

    const QString measurement_id;
    const QString api_secret;
    const QString client_id;  // a random UUID, lower case, without braces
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
