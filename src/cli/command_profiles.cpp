// SPDX-License-Identifier: MIT
// orvalisctl profiles, apply, save-profile and remove-profile: the profile
// library from the command line.

#include "cli/commands.h"

#include "device/port_identity.h"
#include "device/remembered_names.h"
#include "keyboard/config_file.h"
#include "keyboard/profile_library.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

// Lists, applies, saves and removes profiles, one function for each command. profile_library works
// on the stored profiles and reports trouble as a text, which these functions throw as a
// CommandError with the usage-or-file code. The keyboard is opened only to apply a profile, or to
// save one when no FILE was given.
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
    // With --verify the keyboard is read back after the acknowledgement, and a difference ends the
    // command with the device code although the write went out.
    write_keyboard(keyboard, *read.config, invocation.verify);
    return exit_code::DONE;
}

int run_save_profile(const Invocation& invocation)
{
    // A name taken already is refused before the keyboard is asked.
    const profile_library::Profile existing = profile_library::find(invocation.profile);
    // An empty path means that no profile was found under the name. The message quotes the name of
    // the profile found, not the one typed.
    if (!existing.path.isEmpty() && !invocation.replace)
        throw CommandError{exit_code::USAGE_OR_FILE,
            QStringLiteral("a profile named '%1' exists already; --replace replaces it").arg(existing.name), {}};
    // The file's names, or those this computer keeps for the keyboard, as
    // export keeps them.
    KeyboardConfig config;
    protocol::ButtonNames names;
    if (!invocation.file.isEmpty()) {
        // With a FILE, no port is listed or opened, so this way works without a keyboard.
        const config_format::ReadResult read = config_file::load(invocation.file);
        if (!read.config)
            throw CommandError{exit_code::USAGE_OR_FILE, read.error, {}};
        config = *read.config;
        names = read.names;
    } else {
        Keyboard keyboard = open_keyboard(invocation);
        config = read_keyboard(keyboard);
        // Names are kept by the keyboard's identity. A port given by --port but not listed has
        // none, and a listed one may have none either; the profile is then saved with names left
        // as they were constructed.
        if (const std::optional<KeyboardIdentity> identity
            = keyboard.listed ? identity_of(*keyboard.listed) : std::nullopt)
            names = remembered_names::load(*identity);
    }
    const QString error = profile_library::save(invocation.profile, config, invocation.replace, names);
    if (!error.isEmpty())
        throw CommandError{exit_code::USAGE_OR_FILE, error, {}};
    return exit_code::DONE;
}

int run_remove_profile(const Invocation& invocation)
{
    // An empty text means success, as it does for save above.
    const QString error = profile_library::remove(invocation.profile);
    if (!error.isEmpty())
        throw CommandError{exit_code::USAGE_OR_FILE, error, {}};
    return exit_code::DONE;
}

} // namespace cli
