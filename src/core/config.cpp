/*
 * Reads two analytics settings from the environment once, on the first call of either accessor,
 * and hands out references to the cached values. The dotenv file is loaded before the variables
 * are read, so its values can take part. Changes to the environment after that first call are not
 * seen.
 */
#include "core/config.h"

#include "core/dotenv.h"

#include <QtGlobal>

namespace config {
namespace {

struct Identifiers {
    QString measurement_id;
    QString api_secret;
};

const Identifiers& identifiers()
{
    static const Identifiers loaded = [] {
        dotenv::load_dotenv();
        Identifiers ids;
        // A variable that is set but empty still replaces the built-in value. The secret has no
        // built-in one and is empty when unset.
        ids.measurement_id = qEnvironmentVariableIsSet("GOOGLE_ANALYTICS_ID")
                                 ? qEnvironmentVariable("GOOGLE_ANALYTICS_ID")
                                 : QString::fromLatin1(BUILTIN_MEASUREMENT_ID);
        ids.api_secret = qEnvironmentVariable("GOOGLE_ANALYTICS_API_SECRET");
        return ids;
    }();
    return loaded;
}

}  // namespace

const QString& GOOGLE_ANALYTICS_ID()
{
    return identifiers().measurement_id;
}

const QString& GOOGLE_ANALYTICS_API_SECRET()
{
    return identifiers().api_secret;
}

}  // namespace config
