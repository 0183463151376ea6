// SPDX-License-Identifier: MIT
#pragma once

// Which profile goes with which program, and the default profile for every
// other program. They belong to this computer, not to a profile file, so
// they are kept in the settings store beside the consent.
//
// A program is named as the desktop names it: by its executable's file name
// ("kate", "Code.exe") or its application id ("org.kde.kate"). Names match
// without regard to case, and a trailing ".exe" may be left out.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace profile_bindings {

struct Binding {
    QString program;
    QString profile;

    bool operator==(const Binding&) const = default;
};

struct Bindings {
    QList<Binding> programs; // sorted by program, one entry a program
    QString default_profile; // empty when there is none

    // The profile bound to the first of `names` that has one, else the
    // default profile, else none.
    std::optional<QString> profile_for(const QStringList& names) const;

    bool operator==(const Bindings&) const = default;
};

// Empty when `program` can name a program, else a one-line message.
QString check_program(const QString& program);

// Whether two program names name the same program.
bool same_program(const QString& a, const QString& b);

Bindings load();
void store(const Bindings& bindings);

// Binds `program` to `profile`, replacing any binding it had.
void bind(Bindings& bindings, const QString& program, const QString& profile);
// False when `program` had no binding.
bool unbind(Bindings& bindings, const QString& program);

} // namespace profile_bindings
