// SPDX-License-Identifier: MIT
#include "keyboard/profile_library.h"

#include "keyboard/config_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace profile_library {
namespace {

// Where the window keeps its data: it runs without an organization name,
// under this application name.
const QString WINDOW_APPLICATION = QStringLiteral("Orvalis");

// Characters that some system does not take in a file name.
const QString FORBIDDEN_CHARACTERS = QStringLiteral("/\\:*?\"<>|");

// Adds the dot itself. list() cuts this text off a file name to get the profile's name, and save()
// and rename() append it to make the path, so all three must keep using it.
QString suffix()
{
    return u'.' + QLatin1String(config_format::EXTENSION);
}

// What makes two names one profile in a folder that ignores case.
QString folded(const QString& name)
{
    // Composing comes first, so that an "e" followed by a separate combining accent and the single
    // character "é" fold to the same text. The result is for comparing only; messages and paths
    // keep the spelling as stored.
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Windows keeps these names for devices, with any extension, in any case,
// and with blanks before the extension.
bool is_device_name(const QString& name)
{
    // Only the part before the first dot counts: "nul .old" gives "nul ", then "nul" without the
    // blank, then "NUL", and is refused.
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    stem = stem.toUpper();
    if (stem == QLatin1String("CON") || stem == QLatin1String("PRN") || stem == QLatin1String("AUX")
        || stem == QLatin1String("NUL"))
        return true;
    // The size test comes first, so stem[3] exists when it is read. "COM1" to "COM9" match; "COM0"
    // and "COM10" do not.
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem[3] >= u'1' && stem[3] <= u'9';
}

QString quoted(const QString& name)
{
    return u'\'' + name + u'\'';
}

} // namespace

QString folder()
{
    const QString given = qEnvironmentVariable("ORVALIS_PROFILES_DIR");
    if (!given.isEmpty())
        return QDir::cleanPath(given);
    // Qt ends the location with the running program's organization and
    // application names; every program of Orvalis uses the window's.
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Rebuilds the tail that Qt appended, organization before application, so that it can be cut
    // off as one piece. A program named "tool" without an organization has "/tool" removed before
    // the window's name goes on; the window itself loses its own name and gets it back.
    QString running;
    if (!QCoreApplication::organizationName().isEmpty())
        running += u'/' + QCoreApplication::organizationName();
    if (!QCoreApplication::applicationName().isEmpty())
        running += u'/' + QCoreApplication::applicationName();
    if (!running.isEmpty() && base.endsWith(running))
        base.chop(running.size());
    return base + u'/' + WINDOW_APPLICATION + QStringLiteral("/profiles");
}

QString check_name(const QString& name)
{
    // Must stay the first test: front() and back() below need a name that is not empty.
    if (name.trimmed().isEmpty())
        return QStringLiteral("a profile needs a name");
    if (!name.isValidUtf16())
        return QStringLiteral("a profile's name must be valid text");
    if (name.front().isSpace() || name.back().isSpace())
        return QStringLiteral("a profile's name cannot begin or end with a blank");
    // The ban on a leading dot also keeps the temporary ".renaming-" name used by rename() from
    // ever being a profile's name.
    if (name.front() == u'.' || name.back() == u'.')
        return QStringLiteral("a profile's name cannot begin or end with a dot");
    for (const QChar c : name) {
        if (FORBIDDEN_CHARACTERS.contains(c))
            return QStringLiteral("a profile's name cannot contain %1, which some systems do not allow in a file "
                                  "name (nor any of %2)")
                .arg(quoted(c), FORBIDDEN_CHARACTERS);
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("a profile's name cannot contain control characters");
    }
    if (is_device_name(name))
        return QStringLiteral("%1 cannot be a profile's name: Windows keeps it for a device").arg(quoted(name));
    if (name.size() > MAX_NAME_LENGTH)
        return QStringLiteral("a profile's name can have at most %1 characters; this one has %2")
            .arg(MAX_NAME_LENGTH)
            .arg(name.size());
    return QString();
}

QList<Profile> list()
{
    QList<Profile> profiles;
    const QDir dir(folder());
    // Without QDir::CaseSensitive the filter ignores case, so an extension in capitals matches as
    // well; cutting by length below suits either spelling.
    const QFileInfoList files
        = dir.entryInfoList({u'*' + suffix()}, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName().chopped(suffix().size());
        // A file whose name breaks the rules is passed over silently, so find(), and with it every
        // function here that looks a profile up, does not see it.
        if (check_name(name).isEmpty())
            profiles.append(Profile{name, file.filePath()});
    }
    // Names equal but for case are ordered by code unit, "Work" before "work". This keeps the
    // order fixed, and with it which of the two find() returns for "WORK".
    std::sort(profiles.begin(), profiles.end(), [](const Profile& a, const Profile& b) {
        const int order = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return profiles;
}

Profile find(const QString& name)
{
    // The folder is read afresh on each call, so nothing here can go stale. A match carries the
    // file's own spelling of the name; callers tell a miss by the empty path.
    const QList<Profile> profiles = list();
    // The exact name first: a folder that keeps case may hold both.
    for (const Profile& profile : profiles) {
        if (profile.name == name)
            return profile;
    }
    for (const Profile& profile : profiles) {
        if (folded(profile.name) == folded(name))
            return profile;
    }
    return Profile{name, QString()};
}

config_format::ReadResult load(const QString& name)
{
    // Checked before the search, so that an impossible name is answered with the rule it breaks
    // and not as a missing profile.
    const QString problem = check_name(name);
    if (!problem.isEmpty())
        return {std::nullopt, problem};
    const Profile profile = find(name);
    if (profile.path.isEmpty())
        return {std::nullopt, QStringLiteral("there is no profile named %1 in %2").arg(quoted(name), folder())};
    config_format::ReadResult read = config_file::load(profile.path);
    if (!read.config)
        read.error = QStringLiteral("profile %1 cannot be used: %2").arg(quoted(profile.name), read.error);
    return read;
}

QString save(const QString& name, const KeyboardConfig& config, bool replace, const protocol::ButtonNames& names)
{
    const QString problem = check_name(name);
    if (!problem.isEmpty())
        return problem;
    const Profile existing = find(name);
    if (!existing.path.isEmpty() && !replace)
        return QStringLiteral("a profile named %1 exists already").arg(quoted(existing.name));
    if (!QDir().mkpath(folder()))
        return QStringLiteral("the profiles folder %1 cannot be made").arg(folder());
    // Saving "work" over an existing "Work" writes to the path of "Work". A path built from the
    // given name would leave two profiles in a folder that keeps case.
    const QString path = existing.path.isEmpty() ? QDir(folder()).filePath(name + suffix()) : existing.path;
    return config_file::save(path, config, names);
}

QString rename(const QString& from, const QString& to)
{
    const Profile profile = find(from);
    // A name that breaks the rules is refused even if find() matched it: forty accented letters
    // written with separate accents take 80 units, over the limit, yet fold to a valid name of 40.
    if (profile.path.isEmpty() || !check_name(from).isEmpty())
        return QStringLiteral("there is no profile named %1 in %2").arg(quoted(from), folder());
    const QString problem = check_name(to);
    if (!problem.isEmpty())
        return problem;
    // Compared with the stored spelling, not with `from`: renaming "WORK" to "work" while the file
    // is "Work" is still a change.
    if (to == profile.name)
        return QString();
    const Profile other = find(to);
    // The search for `to` can find nothing, this same profile (a change of case or accent
    // encoding), or another file. Only the last is a conflict.
    if (!other.path.isEmpty() && other.path != profile.path)
        return QStringLiteral("a profile named %1 exists already").arg(quoted(other.name));
    QFile file(profile.path);
    const QString target = QDir(folder()).filePath(to + suffix());
    // A folder that ignores case may take a new case of the same name for
    // the same file and keep the old one: such a rename goes by a name of
    // its own first.
    if (other.path == profile.path) {
        const QString between = QDir(folder()).filePath(QStringLiteral(".renaming-") + to + suffix());
        if (!file.rename(between))
            return QStringLiteral("profile %1 cannot be renamed: %2").arg(quoted(profile.name), file.errorString());
    }
    // After the step above, `file` already stands for the in-between name, so this completes the
    // move. QFile::rename() does not overwrite, so a file that has meanwhile appeared at the
    // target makes it fail.
    if (!file.rename(target)) {
        // Copied before the next rename, which would replace the error text. The file name differs
        // from the profile's path only when the in-between step was taken, and then the old name
        // is put back.
        const QString error = file.errorString();
        if (file.fileName() != profile.path)
            file.rename(profile.path);
        return QStringLiteral("profile %1 cannot be renamed: %2").arg(quoted(profile.name), error);
    }
    return QString();
}

QString remove(const QString& name)
{
    const Profile profile = find(name);
    if (profile.path.isEmpty() || !check_name(name).isEmpty())
        return QStringLiteral("there is no profile named %1 in %2").arg(quoted(name), folder());
    QFile file(profile.path);
    if (!file.remove())
        return QStringLiteral("profile %1 cannot be deleted: %2").arg(quoted(profile.name), file.errorString());
    return QString();
}

} // namespace profile_library
