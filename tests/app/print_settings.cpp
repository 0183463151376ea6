// SPDX-License-Identifier: MIT
// Prints the analytics identifiers as the program would load them, so tests
// can check loading in fresh processes with their own environment and .env.

#include "app/settings.h"

#include <cstdio>

int main()
{
    std::printf("id=[%s]\nsecret=[%s]\n", config::analytics_identifiers().GOOGLE_ANALYTICS_ID.toUtf8().constData(),
        config::analytics_identifiers().GOOGLE_ANALYTICS_API_SECRET.toUtf8().constData());
    return 0;
}
