// SPDX-License-Identifier: MIT
#pragma once

// Named configurations, one .orvalis file each in one folder per user.

#include "keyboard/config_format.h"
#include "keyboard/keyboard_config.h"

#include <QList>
#include <QString>

namespace profile_library {

// AppDataLocation/profiles, or $ORVALIS_PROFILES_DIR when set.
QString folder();
// Empty when valid, else a one-line message.
QString check_name(const QString& name);

struct Profile {
    QString name;
    QString path;
};
QList<Profile> list();
config_format::ReadResult load(const QString& name);

} // namespace profile_library
