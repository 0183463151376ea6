// SPDX-License-Identifier: MIT
#pragma once

// Anonymous usage events, posted to the GA4 Measurement Protocol.
// Tracking is off until the user consents; posting is fire-and-forget.
//
// Requests go out from the application's thread through the transport module
// (transport.h), which is loaded at the first post: a run that never posts
// loads no network code at all. The caller never waits for the network.
// Whatever goes wrong on the way (no network, TLS, time-out, a body that
// cannot be written) is dropped without a word.

#include "app/json_writer.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

class AnalyticsTracker {
public:
    static QUrl default_base_url();

    // Empty identifiers fall back to the settings. `base_url` is the
    // collection endpoint; tests point it at a server of their own.
    explicit AnalyticsTracker(
        const QString& measurement_id = {}, const QString& api_secret = {}, const QUrl& base_url = default_base_url());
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
    const QString client_id; // a random UUID, lower case, without braces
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

// How long the program goes on after its event loop has ended, at most, for
// the posts still under way (the close event among them) to complete.
inline constexpr int EXIT_WAIT_MS = 1500;

// The end of the program, called once its event loop has ended. Returns
// `exit_code` at once when no post is under way, or as soon as the last one
// has ended, running the event loop meanwhile. When posts are still under way
// after EXIT_WAIT_MS, it ends the process itself with `exit_code`.
int finish_posts_at_exit(int exit_code);
