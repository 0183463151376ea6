// SPDX-License-Identifier: MIT
#include "app/profile_bindings.h"

#include "app/settings.h"

#include <QSettings>

#include <algorithm>

namespace profile_bindings {

namespace {

// Keeps the table of programs and their profiles in the settings store and picks the profile for a
// set of program names. load() rebuilds the table by passing each usable stored entry through
// bind(), and store() replaces the whole group with the table it is given. bind() and unbind()
// work on the table in memory alone, so a change lasts only once store() has been called with it.
constexpr char GROUP[] = "profile_bindings";
constexpr char PROGRAMS_KEY[] = "programs";
constexpr char PROGRAM_KEY[] = "program";
constexpr char PROFILE_KEY[] = "profile";
constexpr char DEFAULT_KEY[] = "default_profile";

QString without_exe(const QString& name)
{
    // One suffix goes at most: "Code.EXE" gives "Code", "a.exe.exe" gives "a.exe".
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

void sort(QList<Binding>& programs)
{
    std::sort(programs.begin(), programs.end(),
        [](const Binding& a, const Binding& b) { return a.program.compare(b.program, Qt::CaseInsensitive) < 0; });
}

} // namespace

bool same_program(const QString& a, const QString& b)
{
    return !a.isEmpty() && without_exe(a).compare(without_exe(b), Qt::CaseInsensitive) == 0;
}

std::optional<QString> Bindings::profile_for(const QStringList& names) const
{
    // The order of the names decides, not that of the bindings: with "a" and "b" both bound, the
    // names {"b", "a"} give b's profile.
    for (const QString& name : names) {
        for (const Binding& binding : programs) {
            if (same_program(binding.program, name))
                return binding.profile;
        }
    }
    if (!default_profile.isEmpty())
        return default_profile;
    return std::nullopt;
}

QString check_program(const QString& program)
{
    if (program.trimmed().isEmpty())
        return QStringLiteral("a program's name cannot be empty");
    if (program != program.trimmed())
        return QStringLiteral("a program's name cannot begin or end with a blank");
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("a program's name cannot hold control characters");
        // Names are compared whole, so "/usr/bin/kate" would never match "kate".
        if (c == u'/' || c == u'\\')
            return QStringLiteral("give the program's executable name or application id, not a path ('%1')")
                .arg(program);
    }
    return QString();
}

Bindings load()
{
    QSettings settings = config::settings_store();
    settings.beginGroup(QLatin1String(GROUP));
    Bindings bindings;
    bindings.default_profile = settings.value(QLatin1String(DEFAULT_KEY)).toString();
    const int count = settings.beginReadArray(QLatin1String(PROGRAMS_KEY));
    // bind() merges entries that name the same program and the later one wins: "Code.exe" followed
    // by "code" leaves only "code" with its profile. It also sorts, so the stored order does not
    // matter.
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString program = settings.value(QLatin1String(PROGRAM_KEY)).toString();
        const QString profile = settings.value(QLatin1String(PROFILE_KEY)).toString();
        // An entry edited by hand into something unusable is left out.
        if (check_program(program).isEmpty() && !profile.isEmpty())
            bind(bindings, program, profile);
    }
    settings.endArray();
    return bindings;
}

void store(const Bindings& bindings)
{
    QSettings settings = config::settings_store();
    settings.beginGroup(QLatin1String(GROUP));
    // An empty key removes everything in the open group. Without this, a default that has since
    // been cleared would come back at the next load().
    settings.remove(QString());
    if (!bindings.default_profile.isEmpty())
        settings.setValue(QLatin1String(DEFAULT_KEY), bindings.default_profile);
    settings.beginWriteArray(QLatin1String(PROGRAMS_KEY), int(bindings.programs.size()));
    for (int i = 0; i < bindings.programs.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QLatin1String(PROGRAM_KEY), bindings.programs[i].program);
        settings.setValue(QLatin1String(PROFILE_KEY), bindings.programs[i].profile);
    }
    settings.endArray();
}

void bind(Bindings& bindings, const QString& program, const QString& profile)
{
    // Removing first keeps one entry a program, and the new spelling replaces the old one.
    unbind(bindings, program);
    bindings.programs.append({program, profile});
    sort(bindings.programs);
}

bool unbind(Bindings& bindings, const QString& program)
{
    return bindings.programs.removeIf([&](const Binding& b) { return same_program(b.program, program); }) > 0;
}

} // namespace profile_bindings
