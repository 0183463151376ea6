// SPDX-License-Identifier: MIT
// A stand-in with the library's interface, enough to read profiles.
#include "keyboard/profile_library.h"

#include "keyboard/config_file.h"

#include <QDir>
#include <QStandardPaths>

namespace profile_library {

namespace {

constexpr char SUFFIX[] = ".orvalis";

} // namespace

QString folder()
{
    if (qEnvironmentVariableIsSet("ORVALIS_PROFILES_DIR"))
        return qEnvironmentVariable("ORVALIS_PROFILES_DIR");
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Orvalis/profiles"));
}

QString check_name(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("a profile's name cannot be empty");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            return QStringLiteral("a profile's name cannot hold '%1'").arg(c);
    }
    return QString();
}

QList<Profile> list()
{
    QList<Profile> profiles;
    const QDir dir(folder());
    const QStringList files
        = dir.entryList({QStringLiteral("*") + QLatin1String(SUFFIX)}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& file : files)
        profiles.append({file.chopped(int(qstrlen(SUFFIX))), dir.filePath(file)});
    return profiles;
}

config_format::ReadResult load(const QString& name)
{
    const QString problem = check_name(name);
    if (!problem.isEmpty())
        return {std::nullopt, problem};
    return config_file::load(QDir(folder()).filePath(name + QLatin1String(SUFFIX)));
}

} // namespace profile_library
