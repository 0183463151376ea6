// SPDX-License-Identifier: MIT
// orvalisctl: the keyboard from the command line, without a display.

#include "app/process_text.h"
#include "app/settings.h"
#include "cli/command_line.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // Must exist before QCoreApplication::arguments() is called below, which needs the application
    // object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvalisctl"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(config::APP_VERSION));

    const cli::ParsedCommandLine parsed = cli::parse_command_line(QCoreApplication::arguments());
    // Help and errors return here, before any command runs, so `run` is called only for
    // Action::run; its default is null.
    switch (parsed.action) {
    case cli::ParsedCommandLine::Action::help:
        cli::print_out(parsed.text);
        return cli::exit_code::DONE;
    case cli::ParsedCommandLine::Action::error:
        cli::print_error(parsed.text);
        return cli::exit_code::USAGE_OR_FILE;
    case cli::ParsedCommandLine::Action::run:
        break;
    }
    // Commands report failure by throwing CommandError from any depth; its code becomes the exit
    // status.
    try {
        return parsed.run(parsed.invocation);
    } catch (const cli::CommandError& failure) {
        // Only the message gets the program's name in front; advice lines follow bare.
        cli::print_error(failure.message);
        for (const QString& line : failure.advice)
            process_text::write(process_text::Stream::error, line + u'\n');
        return failure.code;
    }
}
