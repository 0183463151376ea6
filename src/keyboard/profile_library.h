// SPDX-License-Identifier: MIT
#pragma once

// Profiles: named configurations, each an ordinary configuration file
// NAME.orvalis in one folder per user, so that they can be shared, compared
// and backed up like any other configuration file. The window, orvalisctl and
// the switcher all keep them here.
//
// A name is a file name on every system Orvalis runs on, and two names that
// differ only in case (or in the way their accents are encoded) are the same
// profile, as they are in the folders of Windows and macOS.

#include "keyboard/button_names.h"
#include "keyboard/config_format.h"
#include "keyboard/keyboard_config.h"

#include <QList>
#include <QString>

namespace profile_library {

// The longest name, in UTF-16 code units (what Windows counts). With the
// extension it stays well inside every system's limit for a file name.
inline constexpr int MAX_NAME_LENGTH = 64;

// <QStandardPaths::AppDataLocation>/profiles, as the Orvalis window sees it,
// whichever of the programs asks; the environment variable
// ORVALIS_PROFILES_DIR, when set and not empty, replaces it.
QString folder();

// Empty when `name` can be a profile's name on every system, else a clear
// one-line message saying why not.
QString check_name(const QString& name);

struct Profile {
    QString name;
    QString path;
};

// Every NAME.orvalis in folder() whose NAME is a valid name, sorted
// case-insensitively. Nothing when the folder does not exist yet.
QList<Profile> list();

// The profile called `name` (in any case), or an empty path when there is none.
Profile find(const QString& name);

// The profile's configuration; the error names the profile when it is
// missing or invalid.
config_format::ReadResult load(const QString& name);

// Writes `config` as the profile `name` (atomically), making the folder when
// needed. A profile of that name (in any case) is replaced only with
// `replace`, and then keeps its file and the name it has. Returns the error,
// or an empty text.
// With names set, the profile is a file of the format's version 2.
QString save(const QString& name, const KeyboardConfig& config, bool replace, const protocol::ButtonNames& names = {});

// Gives the profile `from` the name `to`; changing only the case of a name is
// a rename too. Returns the error, or an empty text.
QString rename(const QString& from, const QString& to);

// Deletes the profile's file. Returns the error, or an empty text.
QString remove(const QString& name);

} // namespace profile_library
