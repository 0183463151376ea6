// SPDX-License-Identifier: MIT
#pragma once

// A small reader of .env files: KEY=VALUE lines, blank lines and '#' comments,
// an optional "export " prefix, and single- or double-quoted values.
// A malformed line is skipped; reading a file never fails the program.

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <utility>

namespace dotenv {

using Entry = std::pair<QString, QString>;

// The well-formed entries of a file's content, in file order. When a key
// appears more than once, each occurrence is listed.
QList<Entry> parse(QByteArrayView content);

// Reads `path` (by default .env in the working directory) and adds its
// variables to the process environment. A variable that is already set, even
// to an empty value, keeps its value; within the file the last occurrence of a
// key wins. Returns false when the file cannot be read.
bool load_dotenv(const QString& path = QStringLiteral(".env"));

} // namespace dotenv
