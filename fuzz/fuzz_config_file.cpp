// SPDX-License-Identifier: MIT
// The configuration file reader: arbitrary bytes as a file.
// Properties: a file is either read whole or refused with an error that names
// the file and a line; what is read holds only actions that survive the wire
// and names a file can carry, is written again without refusal, and reads
// back the same; and any configuration and names made of the input are either
// written and read back the same, or refused with the name of their unsafe
// button. A file without names is written in version 1, one with names in 2.

#include "fuzz_support.h"
#include "keyboard/config_format.h"
#include "keyboard/protocol.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

using fuzz::require;

namespace {

const QString file_name = QStringLiteral("f.orvalis");

void require_round_trip(const KeyboardConfig& config, const protocol::ButtonNames& names)
{
    const config_format::WriteResult written = config_format::write(config, names);
    if (protocol::config_wire_problem(config) || config_format::names_problem(names)) {
        require(written.text.isEmpty() && written.error.startsWith(QStringLiteral("Button ")));
        return;
    }
    require(written.error.isEmpty());
    const QString header = config_format::header(
        config_format::any_name(names) ? config_format::NAMES_VERSION : config_format::PLAIN_VERSION);
    require(written.text.startsWith(header.toUtf8() + '\n'));
    const config_format::ReadResult again = config_format::read(file_name, written.text);
    require(again.config.has_value() && *again.config == config && again.names == names);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const config_format::ReadResult read = config_format::read(file_name, bytes);
    require(read.config.has_value() == read.error.isEmpty());
    if (read.config) {
        require(!protocol::config_wire_problem(*read.config) && !config_format::names_problem(read.names));
        require_round_trip(*read.config, read.names);
    } else {
        require(read.names == protocol::ButtonNames{});
        static const QRegularExpression located(QStringLiteral("^f\\.orvalis:[1-9][0-9]*: \\S"));
        require(located.match(read.error).hasMatch());
    }

    // The input's text as four actions, four names and a scroll direction.
    const QStringList pieces = QString::fromUtf8(bytes).split(u'\x1f');
    KeyboardConfig config;
    protocol::ButtonNames names;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        config.actions[std::size_t(i)] = pieces.value(i);
        names[std::size_t(i)] = pieces.value(i + protocol::BUTTON_COUNT);
    }
    config.scroll_direction = int(size % 7) - 3;
    require_round_trip(config, names);
    return 0;
}
