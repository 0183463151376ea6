// SPDX-License-Identifier: MIT
#pragma once

// The button tester's logic: what the keyboard types into the computer, as
// timed key and wheel events, turned into action texts the way key capture
// names them, and matched against the four buttons' actions.
//
// - Keys held together with Ctrl, Alt or GUI, or keys without a printable
//   character, form one combination, complete when the first of its keys is
//   released: "Ctrl+C", "F5", "Ctrl".
// - Printable characters (Shift allowed) that follow each other within
//   STRING_GAP_MS form one typed string, "STR:Hi there"; a lone character is
//   its key name, "A". A string ends at the gap, at any other key, or when
//   finish_string() says that no more is coming.
// - Actions match without regard to case: the presets write "Ctrl+c" where
//   capture writes "Ctrl+C", and the keyboard sends the same for both.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class ButtonTester {
public:
    // Keys that arrive closer together than this were typed by the keyboard
    // as one string; further apart, they were separate presses.
    //
    // The keyboard types at the pace of its USB reports, a press and a
    // release per character, a report each millisecond: the tick by which the
    // simulator paces its own output (a byte at 115200 baud takes 0.09 ms).
    // Played by xdotool through Xvfb on a two-core machine under a full
    // build, "Hi there" arrived with 7 ms from one character to the next
    // (3 to 4 ms between a press and its release). A person is slower:
    // separate presses of two buttons, even two fingers drumming, are about
    // 80 ms apart at the fastest, and fast typing at 120 words a minute
    // averages 100 ms between keys. 50 ms leaves a busy machine seven times
    // the keyboard's step seen, and stays under a person's fastest.
    static constexpr qint64 STRING_GAP_MS = 50;

    // The log keeps this many of the latest events.
    static constexpr int LOG_LENGTH = 200;

    struct KeyInput {
        int key = 0; // Qt::Key
        QString text; // the event's text
        qint64 time_ms = 0; // any millisecond clock, the same for every event
        bool auto_repeat = false;
    };

    // One action made from what arrived, and the buttons (0 to 3) whose
    // action it is; none when no button has it.
    struct Received {
        QString action;
        QList<int> buttons;

        bool operator==(const Received&) const = default;
    };

    enum class Scroll { Up, Down };

    explicit ButtonTester(const QStringList& button_actions);

    // Each returns the actions that the event completed, oldest first.
    QList<Received> key_press(const KeyInput& input);
    QList<Received> key_release(const KeyInput& input);
    // Forgets the keys held, completing nothing: their releases may never
    // come once the tester has lost the keyboard focus.
    void release_all();
    // Ends the string being typed, if there is one.
    QList<Received> finish_string();
    bool typing_string() const { return !run_text_.isEmpty(); }

    // A wheel event's vertical angle delta (120 a click, positive away from
    // the user); returns the way it turned, if it completed a click.
    std::optional<Scroll> wheel(int angle_delta, qint64 time_ms);
    int scroll_count(Scroll direction) const;

    const QStringList& button_actions() const { return actions_; }
    // What each button has received that matches its action; empty while
    // nothing has.
    const QStringList& matched() const { return matched_; }
    // Actions that no button has, distinct, newest last.
    const QStringList& unmatched() const { return unmatched_; }
    // One line per event, with the milliseconds since the one before, newest last.
    const QStringList& log() const { return log_; }

    // The texts the tester shows.
    QString result_text(int button) const;
    QString scroll_text() const;
    static QString unmatched_text(const QString& action);
    // Combinations the desktop usually takes before any program sees them.
    static bool desktop_may_take(const QString& action);
    static QString desktop_note(const QString& action);

private:
    QList<Received> end_run();
    QList<Received> end_chord();
    Received match(const QString& action, const QString& as_string = {});
    void add_log(qint64 time_ms, const QString& what);
    bool command_modifier_held() const;

    QStringList actions_;
    QStringList matched_;
    QStringList unmatched_;
    QStringList log_;
    std::optional<qint64> last_event_ms_;

    QHash<int, QString> held_; // key code -> name, for keys down now
    QSet<QString> chord_; // everything held since the chord began
    bool chord_open_ = false; // the chord has grown since it was last completed

    QString run_text_; // the characters typed so far
    QString run_first_name_; // the key name of its first character
    qint64 run_last_ms_ = 0;

    int wheel_remainder_ = 0;
    int scroll_up_ = 0;
    int scroll_down_ = 0;
};
