// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include "app/settings.h"
#include "keyboard/profile_library.h"
#include "keyboard/protocol.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace cli {

namespace {

// The options and arguments a command takes.
enum Takes : unsigned {
    // Each value is a bit of its own, so that a command's row can join several with |. The same
    // bits decide which options the parser accepts, what read_options checks and which lines the
    // command's help shows.
    PORT = 1u << 0,
    JSON = 1u << 1,
    BUTTON = 1u << 2,
    SCROLL = 1u << 3,
    VERIFY = 1u << 4,
    // The flags for positional arguments are tried one after another in read_options and the first
    // that matches wins, so a row carries just one of FILE_ARGUMENT, PORT_ARGUMENT,
    // PROFILE_ARGUMENT, ARGUMENTS and SHEET_ARGUMENTS.
    FILE_ARGUMENT = 1u << 5,
    PORT_ARGUMENT = 1u << 6, // an optional PORT
    FIX = 1u << 7,
    PROFILE_ARGUMENT = 1u << 8, // a profile's NAME
    // Looked at only together with PROFILE_ARGUMENT; alone it would have no effect.
    OPTIONAL_FILE = 1u << 9, // a FILE after the NAME, or --port
    REPLACE = 1u << 10,
    ARGUMENTS = 1u << 11, // arguments that the command itself checks
    DEFAULT_PROFILE = 1u << 12,
    SHEET_ARGUMENTS = 1u << 13, // [FILE] OUTPUT, FILE only without --port
};

// A row of the command table. parse_command_line finds it by name, takes steers the parsing and
// the help, and run is handed back to the caller instead of being called here.
struct CommandSpec {
    const char* name;
    const char* synopsis; // after "orvalisctl NAME"
    const char* summary; // one line in the program's help
    const char* description; // the command's own help
    unsigned takes;
    CommandFunction run;
};

// A command of its own file, a row here and a section in the man page: that
// is all a new command needs.
const CommandSpec commands[] = {
    {"ports", "[--json]", "List the serial ports, as the window does, one a line.",
        "Lists the serial ports that the Orvalis window offers, one a line: the\n"
        "ports the system reports, then those named in ORVALIS_EXTRA_PORTS.\n"
        "Each line holds the port's name, then, separated by tabs, the device's\n"
        "product, maker, USB ID (VID:PID) and serial number, where the system\n"
        "knows them (an unknown one in the middle is left empty).",
        JSON, &run_ports},
    {"get", "[--port P] [--json]", "Print the keyboard's configuration.",
        "Prints the keyboard's configuration in the configuration file format\n"
        "(or as JSON). A keyboard that reports no scroll direction is taken to\n"
        "scroll normally (1), and a warning says so.",
        PORT | JSON, &run_get},
    {"set", "[--port P] [--button N=ACTION]... [--scroll normal|reversed] [--verify]",
        "Change buttons or the scroll direction on the keyboard.",
        "Reads the keyboard's configuration, changes only the buttons and the\n"
        "scroll direction given, and writes it back. Without --verify, the\n"
        "keyboard's acknowledgement counts as success, as in the window.",
        PORT | BUTTON | SCROLL | VERIFY, &run_set},
    {"export", "[--port P] FILE", "Save the keyboard's configuration into FILE.",
        "Reads the keyboard's configuration and writes it to FILE (replacing it\n"
        "whole, or not at all), with the button names that the window keeps on\n"
        "this computer for the keyboard, if it has any.",
        PORT | FILE_ARGUMENT, &run_export},
    {"import", "[--port P] FILE [--verify]", "Write the configuration in FILE to the keyboard.",
        "Reads FILE and writes its configuration to the keyboard. A file with\n"
        "any error is refused before the keyboard is touched. Button names in\n"
        "FILE are not sent: the keyboard has no place for them.",
        PORT | FILE_ARGUMENT | VERIFY, &run_import},
    {"diff", "[--port P] FILE", "Show what differs between the keyboard and FILE.",
        "Prints one line for each button, and for the scroll direction, whose\n"
        "setting on the keyboard differs from FILE; nothing when they agree.\n"
        "Button names in FILE are not compared. Exit status 0 means no\n"
        "difference, 1 a difference.",
        PORT | FILE_ARGUMENT, &run_diff},
    {"doctor", "[--fix] [PORT]", "Say why a port will not open, and what to type.",
        "Opens PORT, or every listed port, as the window does, and for each one\n"
        "that will not open says why: the path is missing, another program has\n"
        "it open or locked, your user or this session lacks the device's group,\n"
        "ModemManager or brltty may have it; with the command that fixes it.\n"
        "A port that opens while another program has it open too gets a\n"
        "warning naming that program, which may take the keyboard's replies.\n"
        "Where a USB keyboard is refused for want of rights, it says that the\n"
        "person at this computer can be allowed to use it at once, without\n"
        "logging out, and --fix PORT does it (asking for an administrator's\n"
        "password through pkexec), then opens the port again.\n"
        "Exit status 0 only when every port opened, 3 otherwise.",
        PORT_ARGUMENT | FIX, &run_doctor},
    {"profiles", "[--json]", "List the profiles, one name a line.",
        "Lists the profiles, the configurations kept by name in the profiles\n"
        "folder, one name a line, in alphabetical order regardless of case.\n"
        "The folder is given in orvalisctl(1); ORVALIS_PROFILES_DIR replaces it.",
        JSON, &run_profiles},
    {"apply", "NAME [--port P] [--verify]", "Write the profile NAME to the keyboard.",
        "Reads the profile NAME (in any case) and writes its configuration to\n"
        "the keyboard. A profile with any error is refused before the keyboard\n"
        "is touched.",
        PORT | PROFILE_ARGUMENT | VERIFY, &run_apply},
    {"save-profile", "NAME [--port P | FILE] [--replace]",
        "Keep the keyboard's configuration, or FILE's, as a profile.",
        "Reads the keyboard's configuration, or the configuration in FILE, and\n"
        "keeps it as the profile NAME. A name must be usable as a file name on\n"
        "every system. A profile of that name (in any case) is replaced only\n"
        "with --replace.",
        PORT | PROFILE_ARGUMENT | OPTIONAL_FILE | REPLACE, &run_save_profile},
    {"remove-profile", "NAME", "Delete the profile NAME.",
        "Deletes the profile NAME (in any case) from the profiles folder. The\n"
        "keyboard is not touched, and bindings to the profile stay until they\n"
        "are unbound.",
        PROFILE_ARGUMENT, &run_remove_profile},
    {"bind", "PROFILE PROGRAM | --default PROFILE", "Switch to PROFILE when PROGRAM is in front.",
        "Binds PROFILE to PROGRAM, named by its executable's file name (kate,\n"
        "Code.exe) or its application id (org.kde.kate): the Orvalis Switcher\n"
        "then puts PROFILE on the keyboard whenever PROGRAM comes to the front.\n"
        "With --default, PROFILE is for every program that has none bound.\n"
        "The bindings belong to this computer, kept in its settings store.",
        ARGUMENTS | DEFAULT_PROFILE, &run_bind},
    {"unbind", "PROGRAM | --default", "Remove PROGRAM's profile, or the default profile.",
        "Removes the profile bound to PROGRAM, or with --default the default\n"
        "profile.",
        ARGUMENTS | DEFAULT_PROFILE, &run_unbind},
    {"bindings", "[--json]", "List the programs and their profiles.",
        "Lists each program and the profile bound to it, separated by a tab,\n"
        "one a line, then the default profile after '(any other program)'.",
        JSON, &run_bindings},
    {"sheet", "[--port P | FILE] OUTPUT", "Draw a sheet of the keyboard's or FILE's buttons into OUTPUT.",
        "Draws the sheet that the window prints: the keyboard, a table of each\n"
        "button's name and action and the scroll direction, and legends of\n"
        "18 mm squares to cut out. The configuration comes from FILE, or else\n"
        "from the keyboard. OUTPUT's suffix chooses the format: .pdf (A4),\n"
        ".svg or .png (A4 at 300 dots per inch).",
        PORT | SHEET_ARGUMENTS, &run_sheet},
};

// A line of a command's option list, shown when the command's takes shares a bit with this one. A
// line feed in the description starts a continuation line, which indented() moves under the first.
struct OptionHelp {
    unsigned takes;
    const char* syntax;
    const char* description;
};

// The order here is the order in the help. A new option needs a row here as well as a member in
// Options and a flag in Takes; the flags for positional arguments have no row, since the synopsis
// shows those.
const OptionHelp option_help[] = {
    {PORT, "--port P",
        "the keyboard's serial port; may be left out when\n"
        "exactly one port is listed, or when exactly one\n"
        "listed port is the keyboard last read from"},
    {JSON, "--json", "print JSON instead of the file format"},
    {BUTTON, "--button N=ACTION",
        "set Button N (1 to 4) to ACTION, for example\n"
        "2=Ctrl+c or 3=STR:Hi there; an empty ACTION\n"
        "clears the button; may be repeated"},
    {SCROLL, "--scroll normal|reversed", "set the scroll direction"},
    {FIX, "--fix",
        "allow the person at this computer to use the\n"
        "keyboard on PORT, when that is what keeps it\n"
        "from opening"},
    {VERIFY, "--verify",
        "read the configuration back after the\n"
        "acknowledgement and fail if it differs"},
    {REPLACE, "--replace", "replace a profile of the same name"},
    {DEFAULT_PROFILE, "--default", "the default profile, for every program\nwith none bound"},
};

// Shown in the program's help and in that of the commands that take --port. The numbers have to
// agree with the exit codes that the commands return.
const char* const exit_status_help = "Exit status: 0 done (for diff: no difference); 1 the keyboard did not\n"
                                     "answer, did not acknowledge, or differs; 2 a usage or file error; 3 the\n"
                                     "port could not be opened.\n";

// "orvalisctl NAME SYNOPSIS"
QString usage(const CommandSpec& command)
{
    const QString synopsis = QString::fromUtf8(command.synopsis);
    return QStringLiteral("orvalisctl ") + QString::fromUtf8(command.name)
        + (synopsis.isEmpty() ? QString() : u' ' + synopsis);
}

// Only the lines after the first are moved in, because the caller has already placed the first
// one. With a width of 28, "a\nb" becomes "a", a line feed, 28 spaces and "b".
QString indented(const char* text, int width)
{
    return QString::fromUtf8(text).replace(u'\n', u'\n' + QString(width, u' '));
}

// The command list is built from the table, so a new row appears here by itself. The options of
// single commands are left to command_help.
QString program_help()
{
    QString text = QStringLiteral("Usage: orvalisctl COMMAND [OPTION]...\n"
                                  "\n"
                                  "Reads and writes the configuration of an Orvalis keyboard (four\n"
                                  "programmable buttons and a scroll control) over its serial port.\n"
                                  "\n"
                                  "Commands:\n");
    for (const CommandSpec& command : commands) {
        text += QStringLiteral("  %1\n").arg(usage(command));
        text += QStringLiteral("      %1\n").arg(QString::fromUtf8(command.summary));
    }
    text += QStringLiteral("\n"
                           "Options:\n"
                           "  -h, --help   show this text; after a command, that command's help\n"
                           "  --version    show the version\n"
                           "\n"
                           "Files are in the format that the Orvalis window opens and saves\n"
                           "(extension .orvalis); see orvalisctl(1).\n"
                           "\n");
    text += QString::fromUtf8(exit_status_help);
    return text;
}

QString command_help(const CommandSpec& command)
{
    // Both texts go into one call of arg(), which fills the places in a single pass. A percent
    // sign followed by a digit in the description would therefore not be taken for a place of its
    // own.
    QString text
        = QStringLiteral("Usage: %1\n\n%2\n\nOptions:\n").arg(usage(command), QString::fromUtf8(command.description));
    // The column at which the descriptions start: two leading spaces, the syntax padded to column
    // - 3 = 25 characters, and one space, 28 in all. The longest syntax, "--scroll
    // normal|reversed", has 24 characters; one of more than 25 would not be cut but would push its
    // description out of line.
    constexpr int column = 28;
    for (const OptionHelp& option : option_help) {
        if ((command.takes & option.takes) != 0)
            text += QStringLiteral("  %1 %2\n")
                        .arg(QString::fromUtf8(option.syntax).leftJustified(column - 3),
                            indented(option.description, column));
    }
    // Every command accepts -h, which has no flag in Takes, so its line is added outside the loop.
    text += QStringLiteral("  %1 show this text\n").arg(QStringLiteral("-h, --help").leftJustified(column - 3));
    // A command without --port gets no list of exit statuses here; doctor, which takes its port as
    // an argument, states its own in its description.
    if ((command.takes & PORT) != 0)
        text += QStringLiteral("\n") + QString::fromUtf8(exit_status_help);
    return text;
}

// The result holds the text alone: no command to run, and an invocation left at its defaults, so
// nothing of a half-read command line gets out.
ParsedCommandLine error(const QString& text)
{
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::error;
    parsed.text = text;
    return parsed;
}

// Also carries the version line, since that too is text to show with no command to run.
ParsedCommandLine help(const QString& text)
{
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::help;
    parsed.text = text;
    return parsed;
}

// The options of every command; each command's parser knows only its own.
struct Options {
    // An option built with a value name, such as "P", expects a value after it; one built without
    // is a plain switch. The value names here do not reach the user, because the help comes from
    // option_help and not from the parser.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption port{QStringLiteral("port"), QString(), QStringLiteral("P")};
    QCommandLineOption json{QStringLiteral("json")};
    QCommandLineOption button{QStringLiteral("button"), QString(), QStringLiteral("N=ACTION")};
    QCommandLineOption scroll{QStringLiteral("scroll"), QString(), QStringLiteral("DIRECTION")};
    QCommandLineOption verify{QStringLiteral("verify")};
    QCommandLineOption fix{QStringLiteral("fix")};
    QCommandLineOption replace{QStringLiteral("replace")};
    QCommandLineOption default_profile{QStringLiteral("default")};

    // Registers only what the command takes. Anything else is then unknown to the parser, so "get
    // --verify" fails in parse() without a check of its own.
    void add_to(QCommandLineParser& parser, unsigned takes) const
    {
        parser.addOption(help);
        const std::pair<unsigned, const QCommandLineOption*> optional[] = {{PORT, &port}, {JSON, &json},
            {BUTTON, &button}, {SCROLL, &scroll}, {VERIFY, &verify}, {FIX, &fix}, {REPLACE, &replace}};
        if ((takes & DEFAULT_PROFILE) != 0)
            parser.addOption(default_profile);
        for (const auto& [flag, option] : optional) {
            if ((takes & flag) != 0)
                parser.addOption(*option);
        }
    }
};

// The command's options and arguments, checked into `invocation`; an error
// text, or an empty one.
QString read_options(
    const CommandSpec& command, const QCommandLineParser& parser, const Options& options, Invocation& invocation)
{
    // The flag is tested first because the parser knows only the options that add_to gave it, and
    // Qt prints a warning when asked about one it does not know.
    const auto given = [&](unsigned flag, const QCommandLineOption& option) {
        return (command.takes & flag) != 0 && parser.isSet(option);
    };
    const QString name = QString::fromUtf8(command.name);
    // The port stays unset without the option, which differs from an empty name. If --port is
    // repeated, value() gives the last one.
    if (given(PORT, options.port))
        invocation.port = parser.value(options.port);
    invocation.json = given(JSON, options.json);
    invocation.verify = given(VERIFY, options.verify);
    invocation.fix = given(FIX, options.fix);
    invocation.replace = given(REPLACE, options.replace);
    invocation.default_profile = given(DEFAULT_PROFILE, options.default_profile);

    // values() keeps every occurrence, in the order given, because --button may be repeated for
    // different buttons.
    const QStringList button_values = given(BUTTON, options.button) ? parser.values(options.button) : QStringList();
    for (const QString& value : button_values) {
        const qsizetype equals = value.indexOf(u'=');
        const QString number = value.left(equals);
        // The equals sign must stand at index 1, so N is a single character: "12=x" (index 2),
        // "=x" (index 0) and "x" (index -1) are all refused. "2=Ctrl+c" gives n = 2, and the range
        // is checked before n is used.
        const std::optional<int> n = equals == 1 ? protocol::parse_decimal(number) : std::nullopt;
        if (!n || *n < 1 || *n > protocol::BUTTON_COUNT)
            return QStringLiteral("--button needs N=ACTION with N from 1 to %1, not '%2'")
                .arg(QString::number(protocol::BUTTON_COUNT), value);
        // Only the first equals sign separates, so the action may hold more of them: "3=STR:a=b"
        // gives "STR:a=b". "3=" gives an empty action, which clears the button.
        const QString action = value.mid(equals + 1);
        // Buttons are stored counting from 0 and typed counting from 1, hence the - 1 here and in
        // the append below: "2=Ctrl+c" is kept as the pair 1 and "Ctrl+c".
        for (const auto& earlier : invocation.button_actions) {
            if (earlier.first == *n - 1)
                return QStringLiteral("--button gives Button %1 twice").arg(*n);
        }
        // The action is checked while the command line is read, so a bad one is reported before
        // the command runs.
        const QString problem = protocol::action_wire_problem(action);
        if (!problem.isEmpty())
            return QStringLiteral("Button %1's action %2").arg(QString::number(*n), problem);
        invocation.button_actions.append({*n - 1, action});
    }
    // The two words must match exactly, in lower case. Without the option the direction stays
    // unset, which is distinct from asking for normal scrolling.
    if (given(SCROLL, options.scroll)) {
        const QString value = parser.value(options.scroll);
        if (value == QLatin1String("normal"))
            invocation.scroll_direction = protocol::NORMAL_SCROLL;
        else if (value == QLatin1String("reversed"))
            invocation.scroll_direction = protocol::REVERSED_SCROLL;
        else
            return QStringLiteral("--scroll takes normal or reversed, not '%1'").arg(value);
    }
    // A command that can change buttons or scrolling must be given at least one change. An empty
    // action counts, because "--button 2=" still adds an entry to the list.
    if ((command.takes & (BUTTON | SCROLL)) != 0 && invocation.button_actions.isEmpty() && !invocation.scroll_direction)
        return QStringLiteral("%1 needs --button N=ACTION or --scroll normal|reversed").arg(name);

    const QStringList positional = parser.positionalArguments();
    if ((command.takes & PROFILE_ARGUMENT) != 0) {
        const bool file_too = (command.takes & OPTIONAL_FILE) != 0;
        if (positional.isEmpty() || positional.size() > (file_too ? 2 : 1))
            return file_too ? QStringLiteral("%1 needs a profile's NAME, and at most one FILE").arg(name)
                            : QStringLiteral("%1 needs one profile NAME").arg(name);
        const QString problem = profile_library::check_name(positional.first());
        if (!problem.isEmpty())
            return problem;
        invocation.profile = positional.first();
        // value(1) is an empty string when there is no second argument, so an empty file means
        // that none was named. For a command without OPTIONAL_FILE the size check above has
        // already ruled a second one out.
        invocation.file = positional.value(1);
        // The configuration has one source, so a FILE and a port exclude each other. Naming
        // neither is accepted here.
        if (!invocation.file.isEmpty() && invocation.port)
            return QStringLiteral("%1 takes --port or FILE, not both").arg(name);
    } else if ((command.takes & FILE_ARGUMENT) != 0) {
        if (positional.size() != 1)
            return QStringLiteral("%1 needs one FILE").arg(name);
        invocation.file = positional.first();
    } else if ((command.takes & SHEET_ARGUMENTS) != 0) {
        if (positional.isEmpty() || positional.size() > 2)
            return QStringLiteral("%1 needs [FILE] OUTPUT").arg(name);
        if (positional.size() == 2 && invocation.port)
            return QStringLiteral("%1 takes --port or FILE, not both").arg(name);
        // OUTPUT is the last argument whether or not a FILE precedes it: "a.orvalis b.pdf" gives
        // the file a.orvalis and the output b.pdf, while "b.pdf" alone gives only an output.
        invocation.output = positional.last();
        if (positional.size() == 2)
            invocation.file = positional.first();
        // The suffix is what follows the last dot, in lower case, so "sheet.v2.PDF" gives "pdf".
        // The separate test for a dot is needed because section() returns the whole text when
        // there is none, and a file named just "pdf" would pass.
        const QString suffix = invocation.output.section(u'.', -1).toLower();
        if (!invocation.output.contains(u'.') || (suffix != u"pdf" && suffix != u"svg" && suffix != u"png"))
            return QStringLiteral("OUTPUT must end in .pdf, .svg or .png, not '%1'").arg(invocation.output);
    } else if ((command.takes & PORT_ARGUMENT) != 0) {
        if (positional.size() > 1)
            return QStringLiteral("%1 takes at most one PORT").arg(name);
        // The positional PORT goes into the same field that --port fills for other commands. With
        // none given it stays unset, and doctor then goes through every listed port.
        if (!positional.isEmpty())
            invocation.port = positional.first();
        // Granting access is done for a port named outright, never for whatever happens to be
        // listed.
        if (invocation.fix && !invocation.port)
            return QStringLiteral("--fix needs a PORT");
    } else if ((command.takes & ARGUMENTS) != 0) {
        // Passed on uncounted, because the number allowed depends on --default: bind takes two
        // arguments without it and one with it.
        invocation.arguments = positional;
    } else if (!positional.isEmpty()) {
        return QStringLiteral("%1 takes no argument '%2'").arg(name, positional.first());
    }
    return QString();
}

} // namespace

// Handles the requests that need no command first, then finds the command's row, parses the rest
// with that command's own options and checks the result. Nothing is run: the caller gets an action
// with either a text or a function and its invocation.
ParsedCommandLine parse_command_line(const QStringList& arguments)
{
    // value(1) gives an empty string when the list is too short, so it may be read before the size
    // is checked.
    const QString first = arguments.value(1);
    if (arguments.size() < 2)
        return error(QStringLiteral("no command given; see 'orvalisctl --help'"));
    // These words count only in first place. After a command, -h and --help belong to that
    // command's parser, and --version is unknown there.
    if (first == QLatin1String("-h") || first == QLatin1String("--help") || first == QLatin1String("help"))
        return help(program_help());
    if (first == QLatin1String("--version"))
        return help(QStringLiteral("orvalisctl %1\n").arg(QString::fromLatin1(config::APP_VERSION)));

    const CommandSpec* command = nullptr;
    // Names are compared whole and by case, so "bind" does not match "bindings". The loop runs to
    // the end, which relies on the names in the table being distinct; of two equal ones the later
    // would win.
    for (const CommandSpec& candidate : commands) {
        if (first == QLatin1String(candidate.name))
            command = &candidate;
    }
    if (!command)
        return error(QStringLiteral("unknown command '%1'; see 'orvalisctl --help'").arg(first));
    const QString name = QString::fromUtf8(command->name);

    QCommandLineParser parser;
    const Options options;
    options.add_to(parser, command->takes);
    // parse() skips the first entry as the program's name, so that entry is kept and only the
    // command's name is dropped: "orvalisctl set --button 2=x" is parsed as "orvalisctl --button
    // 2=x". Unlike process(), it returns false on an error instead of ending the program.
    if (!parser.parse(QStringList{arguments.first()} + arguments.mid(2)))
        return error(QStringLiteral("%1: %2 See 'orvalisctl %1 --help'.").arg(name, parser.errorText()));
    // Help comes before read_options, so "apply --help" works without a NAME. It comes after
    // parse(), so an unknown option beside --help is still an error.
    if (parser.isSet(options.help))
        return help(command_help(*command));

    ParsedCommandLine parsed;
    // The invocation is filled in as the checks go along and may be half done when one fails. The
    // error result is therefore built afresh and this one is dropped.
    const QString problem = read_options(*command, parser, options, parsed.invocation);
    if (!problem.isEmpty())
        return error(QStringLiteral("%1: %2").arg(name, problem));
    parsed.action = ParsedCommandLine::Action::run;
    parsed.run = command->run;
    parsed.draws = (command->takes & SHEET_ARGUMENTS) != 0;
    return parsed;
}

} // namespace cli
