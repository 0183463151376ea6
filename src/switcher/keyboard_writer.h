// SPDX-License-Identifier: MIT
#pragma once

// Writes a profile to the keyboard, one writer at a time: when the Orvalis
// window is open and holds the port, the profile is handed to the window,
// which applies it only when nothing in it is unsaved; otherwise the
// remembered keyboard is opened here, written and closed again at once, so
// that the window can connect whenever it likes.

#include "keyboard/keyboard_config.h"

#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct WriteOutcome {
    enum class Kind { Written, Waiting, Failed };
    Kind kind = Kind::Failed;
    QString text; // why it waits or failed
    // Nothing reached the keyboard (none found, the window kept it back).
    bool keyboard_unchanged = false;
};

class KeyboardWriter : public QObject {
    Q_OBJECT
public:
    // How long the window may take to answer a hand-over; it writes with a
    // 2-second read time-out of its own.
    static constexpr int HANDOVER_ANSWER_MS = 10000;

    // `port` names the keyboard's port; without it the keyboard is found as
    // orvalisctl finds it: the only port listed, or the remembered keyboard.
    explicit KeyboardWriter(const std::optional<QString>& port, QObject* parent = nullptr);

    // The keyboard's configuration, read directly; none when the window
    // holds the keyboard or it cannot be read (then `problem` says why).
    std::optional<KeyboardConfig> read_keyboard(QString& problem);

    // One write at a time: `finished` comes once for each, never from
    // inside this call.
    void write(const QString& profile, const KeyboardConfig& config);

signals:
    void finished(const WriteOutcome& outcome);

private:
    enum class Window { Closed, Open, Foreign };
    Window connect_to_window();
    WriteOutcome write_directly(const KeyboardConfig& config);
    void read_answer();
    void finish(const WriteOutcome& outcome);

    std::optional<QString> port;
    QLocalSocket handover;
    QTimer answer_timer;
    QByteArray answer;
};
