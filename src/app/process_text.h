// SPDX-License-Identifier: MIT
#pragma once

// The text a program exchanges with whoever started it: its arguments and
// what it writes to standard output and standard error, in the encoding each
// side expects, so that any character survives the way in and the way out.

#include <QString>
#include <QStringList>

namespace process_text {

// The arguments after the program's own name, as they were given. On
// Windows these come from the wide command line: main()'s argv holds them in
// the ANSI code page, where a name outside it (Cyrillic or Japanese on a
// Western system) arrives as '?'. Elsewhere argv, in the locale's encoding.
QStringList arguments(int argc, const char* const* argv);

enum class Stream { output, error };

// Writes `text` as it is: UTF-8 into a file or a pipe, and on Windows
// Unicode to a console, which would read the bytes in its own code page. A
// window program on Windows, which has no console of its own, writes to the
// console of the program that started it, if any.
void write(Stream stream, const QString& text);

} // namespace process_text
