// SPDX-License-Identifier: MIT
// orvalisctl get: the keyboard's configuration, in the file format or as JSON.

#include "cli/commands.h"

#include "keyboard/config_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

QString as_json(const KeyboardConfig& config)
{
    QJsonArray buttons;
    for (const QString& action : config.actions)
        buttons.append(action);
    const QJsonObject object{
        {QStringLiteral("buttons"), buttons}, {QStringLiteral("scroll_direction"), config.scroll_direction}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace

int run_get(const Invocation& invocation)
{
    Keyboard keyboard = open_keyboard(invocation);
    const KeyboardConfig config = read_keyboard(keyboard);
    if (invocation.json) {
        print_out(as_json(config));
        return exit_code::DONE;
    }
    // What the reply reader gives back always reads back the same.
    print_out(QString::fromUtf8(config_format::write(config).text));
    return exit_code::DONE;
}

} // namespace cli
