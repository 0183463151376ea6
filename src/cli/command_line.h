// SPDX-License-Identifier: MIT
#pragma once

// orvalisctl's command line: the commands it knows, their options, their
// help texts, and the checking of an invocation, all in one place.

#include "cli/commands.h"

#include <QString>
#include <QStringList>

namespace cli {

struct ParsedCommandLine {
    enum class Action { run, help, error };
    Action action = Action::error;
    Invocation invocation;
    CommandFunction run = nullptr;
    // The command draws, and needs a drawing application (made by the sheet
    // module) in place of the plain one.
    bool draws = false;
    // The help (or version) text for Action::help; the error line, without
    // the program's name, for Action::error.
    QString text;
};

// `arguments` begins with the program's name, as QCoreApplication::arguments() does.
ParsedCommandLine parse_command_line(const QStringList& arguments);

} // namespace cli
