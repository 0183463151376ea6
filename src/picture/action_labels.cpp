// SPDX-License-Identifier: MIT
#include "picture/action_labels.h"

#include "keyboard/key_names.h"
#include "keyboard/presets.h"

#include <QStringList>

#include <algorithm>

namespace picture {

namespace {

constexpr QStringView STRING_PREFIX = u"STR:";

// The keys of a combination as the keyboard names them. Names are joined by
// "+" unescaped, so a "+" key shows as an empty name between two joins.
QStringList combination_keys(const QString& action)
{
    const QStringList parts = action.split(u'+');
    QStringList keys;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!parts[i].isEmpty()) {
            keys.append(parts[i]);
        } else if (i + 1 < parts.size()) {
            keys.append(QStringLiteral("+"));
            ++i;
        }
    }
    return keys;
}

// The text on a key's cap: a letter in upper case, a key of the presets'
// single keys by its label there ("Page UP"), a modifier and anything else
// by its own name.
QString keycap(const QString& key)
{
    if (key.size() == 1 && key.front().isLetter())
        return key.toUpper();
    const bool modifier = std::find(keys::modifier_order.begin(), keys::modifier_order.end(), QStringView(key))
        != keys::modifier_order.end();
    if (modifier)
        return key;
    for (const presets::Preset& preset : presets::all()) {
        if (!preset.is_header() && !preset.action.contains(u'+')
            && preset.action.compare(key, Qt::CaseInsensitive) == 0)
            return preset.label.toString();
    }
    return key;
}

QString name_of(const PictureModel& model, int index)
{
    return model.names[std::size_t(index)].trimmed();
}

} // namespace

QString action_label(const QString& action)
{
    if (action.isEmpty())
        return NO_ACTION_LABEL.toString();
    if (action.startsWith(STRING_PREFIX))
        return u'\u201C' + action.mid(STRING_PREFIX.size()) + u'\u201D';
    QStringList caps;
    for (const QString& key : combination_keys(action))
        caps.append(keycap(key));
    return caps.isEmpty() ? action : caps.join(u'+');
}

QString spoken_button(const PictureModel& model, int index)
{
    QStringList parts{QStringLiteral("Button %1").arg(index + 1)};
    const QString name = name_of(model, index);
    if (!name.isEmpty())
        parts.append(name);
    const QString& action = model.actions[std::size_t(index)];
    if (action.isEmpty())
        parts.append(NO_ACTION_TEXT.toString());
    else if (action.startsWith(STRING_PREFIX))
        parts.append(QStringLiteral("types ") + action_label(action));
    else
        parts.append(action);
    return parts.join(QStringLiteral(", "));
}

QString scroll_direction_label(int scroll_direction)
{
    if (scroll_direction == protocol::NORMAL_SCROLL)
        return QStringLiteral("Normal");
    if (scroll_direction == protocol::REVERSED_SCROLL)
        return QStringLiteral("Reversed");
    return QString::number(scroll_direction);
}

QString turns_label(const PictureModel& model)
{
    return QStringLiteral("%1 up, %2 down").arg(model.turns_up).arg(model.turns_down);
}

QString spoken_scroll(const PictureModel& model)
{
    QString text = QStringLiteral("Scroll control, ") + scroll_direction_label(model.scroll_direction);
    if (model.shows_turns)
        text += QStringLiteral(", turned ") + turns_label(model);
    return text;
}

} // namespace picture
