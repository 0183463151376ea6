// SPDX-License-Identifier: MIT
// The configuration file reader: arbitrary bytes as a file.
// Properties: a file is either read whole or refused with an error that names
// the file and a line; what is read holds only actions that survive the wire,
// is written again without refusal, and reads back the same; and any
// configuration made of the input is either written and read back the same,
// or refused with the name of its unsafe button.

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

void require_round_trip(const KeyboardConfig& config)
{
    const config_format::WriteResult written = config_format::write(config);
    if (protocol::config_wire_problem(config)) {
        require(written.text.isEmpty() && written.error.startsWith(QStringLiteral("Button ")));
        return;
    }
    require(written.error.isEmpty());
    const config_format::ReadResult again = config_format::read(file_name, written.text);
    require(again.config.has_value() && *again.config == config);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const config_format::ReadResult read = config_format::read(file_name, bytes);
    require(read.config.has_value() == read.error.isEmpty());
    if (read.config) {
        require(!protocol::config_wire_problem(*read.config));
        require_round_trip(*read.config);
    } else {
        static const QRegularExpression located(QStringLiteral("^f\\.orvalis:[1-9][0-9]*: \\S"));
        require(located.match(read.error).hasMatch());
    }

    // The input's text as four actions and a scroll direction.
    const QStringList pieces = QString::fromUtf8(bytes).split(u'\x1f');
    KeyboardConfig config;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        config.actions[std::size_t(i)] = pieces.value(i);
    config.scroll_direction = int(size % 7) - 3;
    require_round_trip(config);
    return 0;
}
