// SPDX-License-Identifier: MIT
#pragma once

// The program's named settings. The two analytics identifiers come from the
// process environment, which a .env file in the working directory may
// supplement; they are read once, on first use, and never change afterwards.
// Everything else is fixed.

#include <QString>

class QSettings;

namespace config {

// The store this computer's own state is kept in (the remembered keyboard,
// its buttons' names, the profile bindings, the view): the platform's native
// store for organisation "Taskeln" and application "Orvalis", whichever of
// the programs opens it.
QSettings settings_store();

inline constexpr char APP_NAME[] = "Orvalis";
inline constexpr char APP_VERSION[] = "1.0.0";
inline constexpr char ANALYTICS_CONSENT_KEY[] = "analytics_consent";

// Used when GOOGLE_ANALYTICS_ID is absent from the environment.
inline constexpr char BUILTIN_MEASUREMENT_ID[] = "G-7QX2M4K9TD";

// The names of the analytics events, one member per key, in their fixed
// order; each name is the same text as its key.
struct AnalyticsEvents {
    const char* app_start;
    const char* app_close;
    const char* feature_used;
    const char* error_occurred;
};

inline constexpr AnalyticsEvents ANALYTICS_EVENTS{
    .app_start = "app_start",
    .app_close = "app_close",
    .feature_used = "feature_used",
    .error_occurred = "error_occurred",
};

// The two settings that come from the environment.
struct AnalyticsIdentifiers {
    // The environment's GOOGLE_ANALYTICS_ID when the variable is present
    // (even when empty), otherwise the built-in one.
    QString GOOGLE_ANALYTICS_ID;
    // The environment's GOOGLE_ANALYTICS_API_SECRET, or empty.
    QString GOOGLE_ANALYTICS_API_SECRET;
};

// Read from the environment and the .env file at the first call; the same
// values for the rest of the run.
const AnalyticsIdentifiers& analytics_identifiers();

} // namespace config
