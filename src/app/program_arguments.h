// SPDX-License-Identifier: MIT
#pragma once

// What `orvalis` is told on its command line: a configuration file to show,
// a request for the usage or the version, or a mistake. Qt's own options
// (-platform NAME, -style NAME, -reverse, ...) are recognised with their
// values and left to QApplication, which takes them out itself. An argument
// that begins with "-" is never taken for a file.

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace program_arguments {

// Start the window, showing `file` once the consent dialog has been answered.
struct Start {
    std::optional<QString> file;
};
struct ShowUsage { };
struct ShowVersion { };
// An option the program does not know, or more than one file.
struct Mistake {
    QString message; // one line, without the program's name
};
using Reading = std::variant<Start, ShowUsage, ShowVersion, Mistake>;

// `arguments` are the command line without the program's own name.
Reading read(const QStringList& arguments);
// The same from main()'s arguments, read as the system gives them
// (process_text::arguments).
Reading read(int argc, const char* const* argv);

// Answers a reading that needs no window: the usage or the version on
// standard output (exit code 0), or a mistake with the usage on standard
// error (exit code 2), through process_text::write. Empty for a Start, which
// the window answers.
std::optional<int> answer(const Reading& reading);

// What the program does and how it is started; ends with a line feed.
QString usage();
// "Orvalis 1.0.0" and a line feed.
QString version();

} // namespace program_arguments
