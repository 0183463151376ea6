// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include "app/dotenv.h"

#include <QSettings>
#include <QtGlobal>

namespace config {

QSettings settings_store()
{
    return QSettings(QStringLiteral("Taskeln"), QStringLiteral("Orvalis"));
}

const AnalyticsIdentifiers& analytics_identifiers()
{
    // The initializer runs once, at the first call, even when several threads make it together.
    // The .env file has to be loaded before the lookups below, or the values it supplies would be
    // missing for the whole run.
    static const AnalyticsIdentifiers loaded = [] {
        dotenv::load_dotenv();
        AnalyticsIdentifiers ids;
        ids.GOOGLE_ANALYTICS_ID = qEnvironmentVariableIsSet("GOOGLE_ANALYTICS_ID")
            ? qEnvironmentVariable("GOOGLE_ANALYTICS_ID")
            : QString::fromLatin1(BUILTIN_MEASUREMENT_ID);
        ids.GOOGLE_ANALYTICS_API_SECRET = qEnvironmentVariable("GOOGLE_ANALYTICS_API_SECRET");
        return ids;
    }();
    return loaded;
}

} // namespace config
