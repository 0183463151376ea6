// SPDX-License-Identifier: MIT
// orvalisctl profiles, apply and save-profile: the profile library from the
// command line.

#include "cli/commands.h"

#include "keyboard/profile_library.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

int run_profiles(const Invocation& invocation)
{
    const QList<profile_library::Profile> profiles = profile_library::list();
    if (invocation.json) {
        QJsonArray array;
        for (const profile_library::Profile& profile : profiles)
            array.append(QJsonObject{{QStringLiteral("name"), profile.name}, {QStringLiteral("path"), profile.path}});
        print_out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return exit_code::DONE;
    }
    for (const profile_library::Profile& profile : profiles)
        print_out(profile.name + u'\n');
    return exit_code::DONE;
}

int run_apply(const Invocation& invocation)
{
    // The profile is read whole before the keyboard is touched.
    const config_format::ReadResult read = profile_library::load(invocation.profile);
    if (!read.config)
        throw CommandError{exit_code::USAGE_OR_FILE, read.error, {}};
    Keyboard keyboard = open_keyboard(invocation);
    write_keyboard(keyboard, *read.config, invocation.verify);
    return exit_code::DONE;
}

int run_save_profile(const Invocation& invocation)
{
    // A name taken already is refused before the keyboard is asked.
    const profile_library::Profile existing = profile_library::find(invocation.profile);
    if (!existing.path.isEmpty() && !invocation.replace)
        throw CommandError{exit_code::USAGE_OR_FILE,
            QStringLiteral("a profile named '%1' exists already; --replace replaces it").arg(existing.name), {}};
    KeyboardConfig config;
    if (!invocation.file.isEmpty()) {
        config = read_config_file(invocation.file);
    } else {
        Keyboard keyboard = open_keyboard(invocation);
        config = read_keyboard(keyboard);
    }
    const QString error = profile_library::save(invocation.profile, config, invocation.replace);
    if (!error.isEmpty())
        throw CommandError{exit_code::USAGE_OR_FILE, error, {}};
    return exit_code::DONE;
}

} // namespace cli
