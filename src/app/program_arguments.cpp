// SPDX-License-Identifier: MIT
#include "app/program_arguments.h"

#include "app/process_text.h"
#include "app/settings.h"

#include <algorithm>

namespace program_arguments {
namespace {

// The options that Qt 6.4 takes from the command line (QCoreApplication,
// QGuiApplication, QApplication and the xcb platform), each also with two
// dashes; some of them only on X11, all of them recognised here so that
// their values are never taken for a file.
bool is_qt_option(const QString& argument, bool* takes_value)
{
    // These names stand alone in their argument, and the value is the next one: "-style fusion"
    // arrives as two arguments, which is why read must be told to skip one.
    static const QStringList with_value{"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
        "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "style", "stylesheet", "qmljsdebugger",
        "display", "name", "visual"};
    // Here the value sits in the same argument, as in "-style=fusion". The name then matches by
    // its beginning, takes_value stays false, and the argument that follows is read on its own.
    static const QStringList with_attached_value{"style=", "stylesheet=", "qmljsdebugger="};
    static const QStringList flags{"reverse", "testability", "widgetcount", "qdevel", "qdebug", "nograb", "dograb"};

    // "-platform" and "--platform" both become "platform". A lone "-" or "--" leaves an empty
    // name, which is in none of the lists, so read reports it as an unknown option.
    const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    *takes_value = with_value.contains(name);
    return *takes_value || flags.contains(name)
        || std::any_of(with_attached_value.begin(), with_attached_value.end(),
            [&name](const QString& option) { return name.startsWith(option); });
}

} // namespace

// Goes through the arguments once, from left to right, and the first one that settles the matter
// ends the reading. So "--help" after an unknown option is not reached, and the result is the
// Mistake.
Reading read(const QStringList& arguments)
{
    Start start;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!argument.startsWith(u'-')) {
            // The optional itself records whether a file was seen, so a second one is refused even
            // when it repeats the first.
            if (start.file)
                return Mistake{QStringLiteral("one FILE at most, not '%1' and '%2'").arg(*start.file, argument)};
            start.file = argument;
            continue;
        }
        // Only the exact spelling with two dashes counts; "-help" goes on to the Qt lookup and is
        // refused there as unknown.
        if (argument == QLatin1String("--help"))
            return ShowUsage{};
        if (argument == QLatin1String("--version"))
            return ShowVersion{};
        bool takes_value = false;
        if (!is_qt_option(argument, &takes_value))
            return Mistake{QStringLiteral("unknown option '%1'").arg(argument)};
        // With "-title -x a.orvalis" this passes over "-x", and a.orvalis becomes the file. When
        // the option is the last argument, the index just runs past the end and the loop stops.
        if (takes_value)
            ++i; // its value, whatever it looks like
    }
    return start;
}

Reading read(int argc, const char* const* argv)
{
    return read(process_text::arguments(argc, argv));
}

namespace {

// Hands the exit code straight back, so that each branch of answer can write and return in one
// expression.
int print(process_text::Stream stream, const QString& text, int exit_code)
{
    process_text::write(stream, text);
    return exit_code;
}

} // namespace

std::optional<int> answer(const Reading& reading)
{
    if (std::holds_alternative<ShowUsage>(reading))
        return print(process_text::Stream::output, usage(), 0);
    if (std::holds_alternative<ShowVersion>(reading))
        return print(process_text::Stream::output, version(), 0);
    // Both texts go in through a single arg call. A "%2" that the user typed, quoted in the
    // message, therefore stays as it is; with two chained calls it would be replaced by the usage.
    if (const auto* mistake = std::get_if<Mistake>(&reading))
        return print(
            process_text::Stream::error, QStringLiteral("orvalis: %1\n\n%2").arg(mistake->message, usage()), 2);
    return std::nullopt;
}

namespace {

// Where the settings are kept, and what comes with the program, on this system.
#if defined(Q_OS_WIN)
constexpr char SYSTEM_NOTES[] = "Settings: your consent to anonymous usage data is kept in the registry under\n"
                                "HKCU\\Software\\Taskeln\\Orvalis. Usage data is sent only when\n"
                                "GOOGLE_ANALYTICS_ID and GOOGLE_ANALYTICS_API_SECRET are set, in the\n"
                                "environment or in a .env file in the working directory. ORVALIS_EXTRA_PORTS\n"
                                "names ports that Windows does not list, separated by ';' (COM7;COM12).\n"
                                "\n"
                                "The keyboard from a terminal: orvalisctl ('orvalisctl --help').\n";
#else
// usage() puts this last and adds nothing after it, so the closing line feed has to be here. It is
// read as Latin-1, so a character typed beyond ASCII in a UTF-8 source would come out as several
// wrong ones.
constexpr char SYSTEM_NOTES[] = "Settings: your consent to anonymous usage data is kept in\n"
                                "~/.config/Taskeln/Orvalis.conf ($XDG_CONFIG_HOME/Taskeln/Orvalis.conf when\n"
                                "that is set). Usage data is sent only when GOOGLE_ANALYTICS_ID and\n"
                                "GOOGLE_ANALYTICS_API_SECRET are set, in the environment or in a .env file in\n"
                                "the working directory. ORVALIS_EXTRA_PORTS names ports that the system does\n"
                                "not list, separated by ':'. 'man orvalis' describes them all.\n"
                                "\n"
                                "Without a keyboard: orvalis-devsim plays one on a pseudo-terminal and prints\n"
                                "its port ('man orvalis-devsim', 'orvalis-devsim --help'). The keyboard from\n"
                                "a terminal: orvalisctl ('man orvalisctl').\n";
#endif

} // namespace

// The general part ends with an empty line, which separates it from the system's own notes.
QString usage()
{
    return QStringLiteral("Usage: orvalis [FILE]\n"
                          "\n"
                          "Configures a keyboard with four programmable buttons and a scroll control\n"
                          "over its serial port: connect, read what each button does, change it, and\n"
                          "save it back to the keyboard. FILE, a configuration file (.orvalis), is\n"
                          "shown in the window once the consent dialog has been answered; nothing\n"
                          "reaches the keyboard before Save to KB.\n"
                          "\n"
                          "  --help      print this text and exit\n"
                          "  --version   print the version and exit\n"
                          "\n"
                          "Qt's own options (-platform NAME, -style NAME, -reverse, ...) work as in\n"
                          "every Qt program.\n"
                          "\n")
        + QLatin1String(SYSTEM_NOTES);
}

QString version()
{
    return QStringLiteral("%1 %2\n").arg(QLatin1String(config::APP_NAME), QLatin1String(config::APP_VERSION));
}

} // namespace program_arguments
