// SPDX-License-Identifier: MIT
// The steps that orvalisctl's commands share.

#include "cli/commands.h"

#include "app/process_text.h"

#include "device/config_exchange.h"
#include "device/port_identity.h"
#include "device/port_list.h"
#include "device/port_opening.h"
#include "keyboard/config_file.h"

namespace cli {

namespace {

// Carries out the steps between a command and the keyboard: choosing and opening a port, reading
// the configuration, writing it and comparing. open_keyboard comes first, because its Keyboard
// owns the open port that read_keyboard and write_keyboard talk through. Reading, and the check
// after a write, both go through load. A step that fails throws CommandError with the exit code of
// its kind, so the caller's next line runs only after success.
QString quoted(const QString& text)
{
    return u'\'' + text + u'\'';
}

// Goes to standard error, so a warning does not mix with the result on standard output.
void warn(const QString& line)
{
    print_error(QStringLiteral("warning: ") + line);
}

protocol::ConfigReply load(Keyboard& keyboard)
{
    const exchange::LoadOutcome outcome = exchange::load_config(*keyboard.port);
    if (const auto* loaded = std::get_if<exchange::Loaded>(&outcome)) {
        // Reached only when a reply was taken, so a silent or failing port is not remembered.
        remember_if_keyboard(keyboard.listed, loaded->reply);
        return loaded->reply;
    }
    // NoReply is kept apart because load_failure_text has no words for it and the message would
    // end in nothing after its colon.
    if (!std::holds_alternative<exchange::NoReply>(outcome))
        throw CommandError{exit_code::DEVICE,
            QStringLiteral("reading the configuration from %1 failed: %2")
                .arg(keyboard.port_name, exchange::load_failure_text(outcome)),
            {}};
    throw CommandError{
        exit_code::DEVICE, QStringLiteral("no response from the keyboard on %1").arg(keyboard.port_name), {}};
}

} // namespace

void print_out(const QString& text)
{
    process_text::write(process_text::Stream::output, text);
}

void print_error(const QString& line)
{
    process_text::write(process_text::Stream::error, QStringLiteral("orvalisctl: ") + line + u'\n');
}

// The order of the checks is the order of preference. A given port is returned without looking at
// the list, so a port the system does not list can still be named. With COM3 and COM4 listed and
// COM4 remembered, COM4 is chosen; with neither remembered, the error names both.
QString choose_port(
    const std::optional<QString>& given, const QStringList& listed, const std::optional<QString>& keyboard)
{
    if (given)
        return *given;
    if (listed.size() == 1)
        return listed.first();
    // A remembered port counts only while it is listed; otherwise the choice is left to the user.
    if (keyboard && listed.contains(*keyboard))
        return *keyboard;
    if (listed.isEmpty())
        throw CommandError{exit_code::PORT,
            QStringLiteral("no serial port found; connect the keyboard, or name its port with --port"), {}};
    throw CommandError{exit_code::USAGE_OR_FILE,
        QStringLiteral("%1 serial ports found (%2); choose one with --port")
            .arg(QString::number(listed.size()), listed.join(QStringLiteral(", "))),
        {}};
}

Keyboard open_keyboard(const Invocation& invocation)
{
    const QList<PortInfo> ports = list_ports();
    QStringList names;
    for (const PortInfo& port : ports)
        names.append(port.name);
    // The index is negative when no listed port matches, and is tested below before it is used on
    // the list.
    const qsizetype keyboard = find_keyboard(ports, remembered_keyboard::load());
    const QString name
        = choose_port(invocation.port, names, keyboard >= 0 ? std::optional(ports[keyboard].name) : std::nullopt);
    ConnectionResult opened = open_device_port(name);
    // The advice starts with an empty string, which main prints as a blank line between the error
    // and the advice.
    if (!opened.success())
        throw CommandError{exit_code::PORT, opened.message,
            opened.wants_access_advice() ? QStringList{QString()} + access_advice() : QStringList()};
    // indexOf gives -1 for a port named by --port that is not in the listing; listed then stays
    // empty, and no identity can be found for it.
    const qsizetype index = names.indexOf(name);
    return Keyboard{name, std::move(opened.port), index >= 0 ? std::optional(ports[index]) : std::nullopt};
}

KeyboardConfig read_keyboard(Keyboard& keyboard)
{
    const protocol::ConfigReply reply = load(keyboard);
    if (!reply.scroll_reported)
        warn(QStringLiteral("the keyboard on %1 did not report its scroll direction; normal scrolling (1) is assumed")
                 .arg(keyboard.port_name));
    return reply.config;
}

void write_keyboard(Keyboard& keyboard, const KeyboardConfig& config, bool verify)
{
    const exchange::SaveOutcome outcome = exchange::save_config(*keyboard.port, config);
    if (const auto* failure = std::get_if<exchange::PortFailure>(&outcome))
        throw CommandError{exit_code::DEVICE,
            QStringLiteral("writing the configuration to %1 failed: %2").arg(keyboard.port_name, failure->text), {}};
    if (std::holds_alternative<exchange::NoAcknowledgement>(outcome))
        throw CommandError{exit_code::DEVICE,
            QStringLiteral("no acknowledgement from the keyboard on %1").arg(keyboard.port_name), {}};
    // Any non-empty line counts as the acknowledgement, so without verify nothing shows which
    // values the keyboard holds.
    if (!verify)
        return;

    // Calls load rather than read_keyboard, because scroll_reported is needed here and the warning
    // about assumed scrolling would not fit a check.
    const protocol::ConfigReply stored = load(keyboard);
    // A reply without a scroll entry is compared on its buttons only, and
    // the missing entry is a difference of its own.
    KeyboardConfig read_back = stored.config;
    // Takes over the sent direction so that the comparison finds no scroll difference; otherwise
    // the assumed value would be reported as if it had been read back.
    if (!stored.scroll_reported)
        read_back.scroll_direction = config.scroll_direction;
    QStringList differences
        = describe_differences(config, QStringLiteral("sent"), read_back, QStringLiteral("read back"));
    if (!stored.scroll_reported)
        differences.append(QStringLiteral("SCROLL_DIR: sent %1, read back none").arg(config.scroll_direction));
    if (!differences.isEmpty())
        throw CommandError{exit_code::DEVICE,
            QStringLiteral("the keyboard on %1 acknowledged, but holds something else: %2")
                .arg(keyboard.port_name, differences.join(QStringLiteral("; "))),
            {}};
}

KeyboardConfig read_config_file(const QString& path)
{
    const config_format::ReadResult result = config_file::load(path);
    if (!result.config)
        throw CommandError{exit_code::USAGE_OR_FILE, result.error, {}};
    return *result.config;
}

QStringList describe_differences(
    const KeyboardConfig& left, const QString& left_name, const KeyboardConfig& right, const QString& right_name)
{
    QStringList differences;
    // The texts are compared exactly, so 'Ctrl+v' and 'ctrl+v' differ. Buttons count from 1 in the
    // message: index 1 may give "Button2: sent 'Ctrl+v', read back ''", where the quotes make an
    // empty action visible.
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        const QString& a = left.actions[std::size_t(i)];
        const QString& b = right.actions[std::size_t(i)];
        if (a != b)
            differences.append(QStringLiteral("Button%1: %2 %3, %4 %5")
                                   .arg(QString::number(i + 1), left_name, quoted(a), right_name, quoted(b)));
    }
    if (left.scroll_direction != right.scroll_direction)
        differences.append(QStringLiteral("SCROLL_DIR: %1 %2, %3 %4")
                               .arg(left_name, QString::number(left.scroll_direction), right_name,
                                   QString::number(right.scroll_direction)));
    return differences;
}

} // namespace cli
