// SPDX-License-Identifier: MIT
#include "keyboard/config_file.h"

#include <QFile>
#include <QSaveFile>

namespace config_file {

config_format::ReadResult load(const QString& path)
{
    // Covers errors found while reading from disk; config_format::read() gets the path too and
    // puts it, with a line number, in front of its own errors.
    const auto failure = [&path](const QString& what) {
        return config_format::ReadResult{std::nullopt, QStringLiteral("%1: %2").arg(path, what)};
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read the file: %1").arg(file.errorString()));
    // Read one byte past the limit to tell a file at the limit from a larger one.
    const QByteArray bytes = file.read(MAX_FILE_SIZE + 1);
    // A failed read can still return some bytes, so this comes first: otherwise they would be
    // judged as a whole file.
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("cannot read the file: %1").arg(file.errorString()));
    if (bytes.size() > MAX_FILE_SIZE)
        return failure(QStringLiteral("the file is larger than %1 bytes, too large to be an Orvalis configuration")
                           .arg(MAX_FILE_SIZE));
    return config_format::read(path, bytes);
}

QString save(const QString& path, const KeyboardConfig& config)
{
    return save(path, config, protocol::ButtonNames{});
}

QString save(const QString& path, const KeyboardConfig& config, const protocol::ButtonNames& names)
{
    // The text is made and checked before the file is opened, so a refused configuration never
    // touches the disk.
    const config_format::WriteResult written = config_format::write(config, names);
    if (!written.error.isEmpty())
        return QStringLiteral("%1: %2").arg(path, written.error);
    QSaveFile file(path);
    // commit() puts the new file in place and runs only after a full write; an earlier return
    // drops the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(written.text) != written.text.size() || !file.commit())
        return QStringLiteral("%1: cannot write the file: %2").arg(path, file.errorString());
    return QString();
}

} // namespace config_file
