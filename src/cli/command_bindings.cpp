// SPDX-License-Identifier: MIT
// orvalisctl bind, unbind and bindings: which profile the switcher puts on
// the keyboard for which program, kept in this computer's settings store.

#include "cli/commands.h"

#include "app/profile_bindings.h"
#include "keyboard/profile_library.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

CommandError usage_error(const QString& message)
{
    return CommandError{exit_code::USAGE_OR_FILE, message, {}};
}

// The name of a profile that exists in the library.
QString existing_profile(const QString& name)
{
    // The name's form is checked before the library is searched, so a malformed name gets its own
    // message instead of "there is no profile".
    const QString problem = profile_library::check_name(name);
    if (!problem.isEmpty())
        throw usage_error(QStringLiteral("'%1': %2").arg(name, problem));
    // Named as the profile is, whatever case the command line gave.
    const profile_library::Profile profile = profile_library::find(name);
    // An empty path is how a failed search shows itself here.
    if (!profile.path.isEmpty())
        return profile.name;
    throw usage_error(QStringLiteral("there is no profile '%1'; 'orvalisctl profiles' lists them").arg(name));
}

QString checked_program(const QString& program)
{
    const QString problem = profile_bindings::check_program(program);
    if (!problem.isEmpty())
        throw usage_error(problem);
    return program;
}

} // namespace

int run_bind(const Invocation& invocation)
{
    const QStringList& arguments = invocation.arguments;
    // The bindings are loaded, changed in memory and stored only at the end. A check that throws
    // in between leaves the settings store as it was.
    profile_bindings::Bindings bindings = profile_bindings::load();
    if (invocation.default_profile) {
        if (arguments.size() != 1)
            throw usage_error(QStringLiteral("bind --default needs one PROFILE"));
        bindings.default_profile = existing_profile(arguments[0]);
    } else {
        if (arguments.size() != 2)
            throw usage_error(QStringLiteral("bind needs a PROFILE and a PROGRAM, or --default PROFILE"));
        // The command line gives PROFILE first, but bind() takes the program first, so the two are
        // crossed over here. Both are checked before bind() runs; when both are wrong, C++ does
        // not fix which of the two errors is reported.
        profile_bindings::bind(bindings, checked_program(arguments[1]), existing_profile(arguments[0]));
    }
    profile_bindings::store(bindings);
    return exit_code::DONE;
}

int run_unbind(const Invocation& invocation)
{
    const QStringList& arguments = invocation.arguments;
    profile_bindings::Bindings bindings = profile_bindings::load();
    if (invocation.default_profile) {
        if (!arguments.isEmpty())
            throw usage_error(QStringLiteral("unbind --default takes no PROGRAM"));
        // Clearing a default that is already empty still succeeds, whereas removing a program that
        // has no binding is an error.
        bindings.default_profile.clear();
    } else {
        if (arguments.size() != 1)
            throw usage_error(QStringLiteral("unbind needs one PROGRAM, or --default"));
        // Only the program's name is checked. The profile is not looked up, so a binding to a
        // profile that has since been removed can still be undone.
        if (!profile_bindings::unbind(bindings, checked_program(arguments[0])))
            throw usage_error(QStringLiteral("no profile is bound to '%1'").arg(arguments[0]));
    }
    profile_bindings::store(bindings);
    return exit_code::DONE;
}

int run_bindings(const Invocation& invocation)
{
    const profile_bindings::Bindings bindings = profile_bindings::load();
    if (invocation.json) {
        QJsonArray programs;
        for (const profile_bindings::Binding& binding : bindings.programs)
            programs.append(QJsonObject{
                {QStringLiteral("program"), binding.program}, {QStringLiteral("profile"), binding.profile}});
        // Without a default profile the key stays in the object with the value null, so a reader
        // of the JSON can rely on both keys. The plain text below leaves its line out instead.
        const QJsonObject object{{QStringLiteral("programs"), programs},
            {QStringLiteral("default_profile"),
                bindings.default_profile.isEmpty() ? QJsonValue() : QJsonValue(bindings.default_profile)}};
        print_out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
        return exit_code::DONE;
    }
    // With no bindings and no default the text stays empty, and the command still ends with DONE.
    QString text;
    for (const profile_bindings::Binding& binding : bindings.programs)
        text += binding.program + u'\t' + binding.profile + u'\n';
    if (!bindings.default_profile.isEmpty())
        text += QStringLiteral("(any other program)\t") + bindings.default_profile + u'\n';
    print_out(text);
    return exit_code::DONE;
}

} // namespace cli
