// SPDX-License-Identifier: MIT
#include "keyboard/button_tester.h"

#include "keyboard/key_names.h"
#include "keyboard/keyboard_config.h"

#include <algorithm>

namespace {

// Distinct unmatched actions kept for the list, newest last.
constexpr int UNMATCHED_LENGTH = 8;
// Angle delta that makes one counted click, in either direction.
constexpr int WHEEL_CLICK = 120;

const QString CTRL = QStringLiteral("Ctrl");
const QString ALT = QStringLiteral("Alt");
const QString GUI = QStringLiteral("GUI");

// Key names as capture makes them, except that X11 reports the keyboard's GUI
// key as Super, which Qt names by its code rather than as Meta.
QString key_name(int key, const QString& text)
{
    if (key == Qt::Key_Super_L || key == Qt::Key_Super_R)
        return GUI;
    return keys::qt_key_to_string(key, text);
}

bool is_modifier(const QString& name)
{
    return std::find(keys::modifier_order.begin(), keys::modifier_order.end(), name) != keys::modifier_order.end();
}

// The typed character is added only where it differs from the key's name: a plain press of the A
// key gives `press A "a"`, while Shift+A gives just `press A`.
QString describe(const QString& what, const ButtonTester::KeyInput& input, const QString& name)
{
    QString line = what + u' ' + name;
    if (keys::is_printable_character(input.text) && input.text != name)
        line += QStringLiteral(" \"%1\"").arg(input.text);
    if (input.auto_repeat)
        line += QStringLiteral(" (repeat)");
    return line;
}

bool same_action(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Leaves exactly BUTTON_COUNT actions: further ones are dropped, and a short list is filled up
// with empty texts, which match() skips. So actions_ and matched_ share the same indexes.
ButtonTester::ButtonTester(const QStringList& button_actions)
    : actions_(button_actions.mid(0, protocol::BUTTON_COUNT))
    , matched_(protocol::BUTTON_COUNT)
{
    while (actions_.size() < protocol::BUTTON_COUNT)
        actions_.append(QString());
}

// Shift is left out on purpose: it takes part in typing capitals, while any of these three turns
// even a printable character into part of a combination.
bool ButtonTester::command_modifier_held() const
{
    return std::any_of(
        held_.cbegin(), held_.cend(), [](const QString& name) { return name == CTRL || name == ALT || name == GUI; });
}

QList<ButtonTester::Received> ButtonTester::key_press(const KeyInput& input)
{
    const QString name = key_name(input.key, input.text);
    add_log(input.time_ms, describe(QStringLiteral("press"), input, name));
    // A held key repeats on the computer's side; the keyboard pressed it once.
    if (input.auto_repeat)
        return {};

    QList<Received> completed;
    if (is_modifier(name)) {
        // Shift may be typing the next capital letter of a string, so a
        // modifier on its own ends nothing yet.
        held_.insert(input.key, name);
        chord_.insert(name);
        chord_open_ = true;
        return completed;
    }
    // Characters typed this way never enter held_, so their releases find nothing to remove in
    // key_release() and complete nothing.
    if (!command_modifier_held() && keys::is_printable_character(input.text)) {
        // A gap of exactly STRING_GAP_MS still joins: after a character at 100 ms, one at 150 ms
        // extends the string, and one at 151 ms ends it and starts another.
        if (!run_text_.isEmpty() && input.time_ms - run_last_ms_ > STRING_GAP_MS)
            completed += end_run();
        // Kept for end_run(), which reports a lone character by its key name rather than by its
        // text.
        if (run_text_.isEmpty())
            run_first_name_ = name;
        run_text_ += input.text;
        run_last_ms_ = input.time_ms;
        // A Shift held for this character was part of typing it.
        chord_open_ = false;
        return completed;
    }
    // The pending string came before this key, so it is completed first to keep the results oldest
    // first.
    completed += end_run();
    held_.insert(input.key, name);
    chord_.insert(name);
    chord_open_ = true;
    return completed;
}

QList<ButtonTester::Received> ButtonTester::key_release(const KeyInput& input)
{
    const QString name = key_name(input.key, input.text);
    add_log(input.time_ms, describe(QStringLiteral("release"), input, name));
    if (input.auto_repeat)
        return {};
    // By key code: a symbol's name can change when Shift goes up first.
    if (!held_.remove(input.key))
        return {};
    QList<Received> completed;
    // Only the first release after the chord grew completes it. Ctrl down, C down, C up gives
    // "Ctrl+C"; the later release of Ctrl gives nothing, because end_chord() has closed the chord.
    // Pressing V before that opens it again, with Ctrl still in it.
    if (chord_open_)
        completed = end_chord();
    // The keys still held start the next combination, as Ctrl does between
    // Ctrl+C and Ctrl+V.
    chord_ = QSet<QString>(held_.cbegin(), held_.cend());
    return completed;
}

// The string being typed is kept, so finish_string() can still complete it afterwards.
void ButtonTester::release_all()
{
    held_.clear();
    chord_.clear();
    chord_open_ = false;
}

QList<ButtonTester::Received> ButtonTester::finish_string()
{
    return end_run();
}

QList<ButtonTester::Received> ButtonTester::end_run()
{
    if (run_text_.isEmpty())
        return {};
    QList<Received> completed;
    // A surrogate pair is two UTF-16 units but one character. A lone character is matched under
    // both of its forms: "a" fits a button set to "A" as well as one set to "STR:a", and is
    // reported as "A".
    if (run_text_.size() == 1 || (run_text_.size() == 2 && run_text_[0].isHighSurrogate()))
        completed.append(match(run_first_name_, QStringLiteral("STR:") + run_text_));
    else
        completed.append(match(QStringLiteral("STR:") + run_text_));
    run_text_.clear();
    run_first_name_.clear();
    return completed;
}

QList<ButtonTester::Received> ButtonTester::end_chord()
{
    // A modifier's press does not end a string, so one may still be pending here: "ab" followed by
    // Shift pressed and released alone gives "STR:ab", then "Shift".
    QList<Received> completed = end_run();
    chord_open_ = false;
    if (!chord_.isEmpty())
        completed.append(match(keys::combine_keys(chord_)));
    return completed;
}

// Looks through all buttons without stopping at the first hit, so two buttons with the same action
// are both reported. What is stored and returned is `action`, even when `as_string` was the form
// that matched.
ButtonTester::Received ButtonTester::match(const QString& action, const QString& as_string)
{
    Received received{action, {}};
    for (int i = 0; i < actions_.size(); ++i) {
        const QString& wanted = actions_[i];
        if (wanted.isEmpty())
            continue;
        if (same_action(action, wanted) || (!as_string.isEmpty() && same_action(as_string, wanted))) {
            received.buttons.append(i);
            matched_[i] = action;
        }
    }
    if (received.buttons.isEmpty()) {
        // An action seen again moves to the end instead of being listed twice; a ninth distinct
        // one pushes out the oldest.
        unmatched_.removeIf([&](const QString& seen) { return seen == action; });
        unmatched_.append(action);
        if (unmatched_.size() > UNMATCHED_LENGTH)
            unmatched_.removeFirst();
    }
    return received;
}

std::optional<ButtonTester::Scroll> ButtonTester::wheel(int angle_delta, qint64 time_ms)
{
    if (angle_delta == 0)
        return std::nullopt;
    // A turn the other way starts afresh; a fine-grained wheel adds up.
    if ((wheel_remainder_ > 0) != (angle_delta > 0))
        wheel_remainder_ = 0;
    // Three deltas of 40 make one click: the first two return nothing and are logged as they came,
    // the third brings the sum to 120 and leaves 0.
    wheel_remainder_ += angle_delta;
    std::optional<Scroll> turned;
    // One event can hold several clicks: 240 raises the count by two, yet is returned and logged
    // as a single turn. What is left stays below a click and carries over to the next event.
    while (wheel_remainder_ >= WHEEL_CLICK) {
        wheel_remainder_ -= WHEEL_CLICK;
        ++scroll_up_;
        turned = Scroll::Up;
    }
    while (wheel_remainder_ <= -WHEEL_CLICK) {
        wheel_remainder_ += WHEEL_CLICK;
        ++scroll_down_;
        turned = Scroll::Down;
    }
    if (turned)
        add_log(time_ms, *turned == Scroll::Up ? QStringLiteral("Scroll: up") : QStringLiteral("Scroll: down"));
    else
        add_log(time_ms, QStringLiteral("wheel %1").arg(angle_delta));
    return turned;
}

int ButtonTester::scroll_count(Scroll direction) const
{
    return direction == Scroll::Up ? scroll_up_ : scroll_down_;
}

void ButtonTester::add_log(qint64 time_ms, const QString& what)
{
    // Clocks that wrap or step back show as no time at all.
    const QString gap = last_event_ms_ ? QStringLiteral("+%1 ms").arg(std::max<qint64>(0, time_ms - *last_event_ms_))
                                       : QStringLiteral("first");
    last_event_ms_ = time_ms;
    // The gap is padded on the left to nine characters, so that the event texts line up.
    log_.append(QStringLiteral("%1  %2").arg(gap, 9).arg(what));
    if (log_.size() > LOG_LENGTH)
        log_.removeFirst();
}

// An index outside the buttons reads the same as a button that has received nothing.
QString ButtonTester::result_text(int button) const
{
    if (button < 0 || button >= matched_.size() || matched_[button].isEmpty())
        return QStringLiteral("Not pressed yet");
    return QStringLiteral("Works: received %1").arg(matched_[button]);
}

QString ButtonTester::scroll_text() const
{
    QStringList parts;
    if (scroll_up_ > 0)
        parts.append(QStringLiteral("Scroll: up (%1)").arg(scroll_up_));
    if (scroll_down_ > 0)
        parts.append(QStringLiteral("Scroll: down (%1)").arg(scroll_down_));
    return parts.isEmpty() ? QStringLiteral("Not turned yet") : parts.join(QStringLiteral(", "));
}

QString ButtonTester::unmatched_text(const QString& action)
{
    return QStringLiteral("Received %1, which no button is set to").arg(action);
}

bool ButtonTester::desktop_may_take(const QString& action)
{
    // Desktops bind most combinations with the GUI key (and GUI alone), and
    // switch windows, close them and switch consoles with these.
    static const QStringList taken{
        QStringLiteral("Alt+TAB"),
        QStringLiteral("Alt+Shift+TAB"),
        QStringLiteral("Alt+ESC"),
        QStringLiteral("Alt+F4"),
        QStringLiteral("Ctrl+ESC"),
        QStringLiteral("Ctrl+Alt+DELETE"),
        QStringLiteral("Ctrl+Alt+BACKSPACE"),
    };
    const QStringList parts = action.split(u'+');
    if (std::any_of(parts.begin(), parts.end(), [](const QString& part) { return same_action(part, GUI); }))
        return true;
    // Ctrl+Alt with F1 to F12. For "Ctrl+Alt+F5" the last part without its first letter is "5",
    // which is in range; "Ctrl+Alt+F" leaves no number, and F13 is out of range. A further
    // modifier makes four parts and does not count here.
    if (parts.size() == 3 && same_action(parts[0], CTRL) && same_action(parts[1], ALT)) {
        const QString& last = parts[2];
        bool is_number = false;
        const int number = last.mid(1).toInt(&is_number);
        if (last.startsWith(u'F', Qt::CaseInsensitive) && is_number && number >= 1 && number <= 12)
            return true;
    }
    // The whole text is compared, so the entries of `taken` must list their modifiers in the order
    // combine_keys() uses.
    return std::any_of(taken.begin(), taken.end(), [&](const QString& combo) { return same_action(combo, action); });
}

QString ButtonTester::desktop_note(const QString& action)
{
    return QStringLiteral("Your desktop may act on %1 before Orvalis sees it").arg(action);
}
