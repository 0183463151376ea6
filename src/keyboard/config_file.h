// SPDX-License-Identifier: MIT
#pragma once

// Configuration files on disk. Every error names the file as it was given.

#include "keyboard/config_format.h"

#include <QString>

namespace config_file {

// A file larger than this is not read: no configuration comes near it.
inline constexpr qint64 MAX_FILE_SIZE = 1024 * 1024;

// The configuration in the file at `path` and its button names, or what
// keeps it from being read.
config_format::ReadResult load(const QString& path);

// Writes `config` to `path` atomically: until it has been written whole, the
// file at `path` stays as it was. Returns the error, or an empty text.
QString save(const QString& path, const KeyboardConfig& config);
// The same with the buttons' names: a file with any name is version 2.
QString save(const QString& path, const KeyboardConfig& config, const protocol::ButtonNames& names);

} // namespace config_file
