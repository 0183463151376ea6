// SPDX-License-Identifier: MIT
// orvalisctl: the keyboard from the command line, without a display.

#include "app/process_text.h"
#include "app/settings.h"
#include "cli/command_line.h"
#include "picture/sheet_loader.h"

#include <QCoreApplication>

#include <memory>

// Parses the command line, then prints the help or the error, or runs the chosen command and
// returns its exit code. A command that draws first has the plain application replaced. A
// CommandError thrown by the command ends here, as its message, its advice lines and its code.
int main(int argc, char* argv[])
{
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvalisctl"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(config::APP_VERSION));

    const cli::ParsedCommandLine parsed = cli::parse_command_line(QCoreApplication::arguments());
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
    if (parsed.draws) {
        // Drawing needs Qt Gui, which only the sheet module brings in: the
        // plain application makes way for its drawing one.
        const QString folder = QCoreApplication::applicationDirPath();
        // Qt allows one application object at a time, so the old one must be gone before the next
        // is made. The folder is read before this, while an application still exists to give it.
        app.reset();
        QString error;
        app = sheet_loader::make_application(folder, argc, argv, &error);
        if (!app) {
            cli::print_error(error);
            return cli::exit_code::USAGE_OR_FILE;
        }
        QCoreApplication::setApplicationName(QStringLiteral("orvalisctl"));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(config::APP_VERSION));
    }
    try {
        return parsed.run(parsed.invocation);
    } catch (const cli::CommandError& failure) {
        cli::print_error(failure.message);
        // Advice is written without the program's name in front, so that only the error line
        // carries it.
        for (const QString& line : failure.advice)
            process_text::write(process_text::Stream::error, line + u'\n');
        return failure.code;
    }
}
