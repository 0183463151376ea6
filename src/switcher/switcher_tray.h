// SPDX-License-Identifier: MIT
#pragma once

// The switcher's icon in the tray, the hub of the program: it feeds the
// switch policy with the program in front, the timer's expiry and the
// outcome of each write, and carries out what the policy decides. Its menu
// says what happened, lists the profiles with the one the keyboard has
// checked, and applies one when clicked.

#include "switcher/foreground_watcher.h"
#include "switcher/keyboard_writer.h"
#include "switcher/switch_policy.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

class SwitcherTray : public QObject {
    Q_OBJECT
public:
    // `port` as KeyboardWriter takes it.
    explicit SwitcherTray(const std::optional<QString>& port, QObject* parent = nullptr);

    // Reads the keyboard and shows the icon.
    void start();

private:
    void program_changed(const ForegroundProgram& program);
    void choose(const QString& profile);
    void feed(const switch_policy::Event& event);
    void write_finished(const WriteOutcome& outcome);
    void fill_menu();
    void show_status(const QString& text);
    QString writes_text() const;
    void open_orvalis();
    void set_start_at_login(bool on);

    ForegroundWatcher watcher;
    KeyboardWriter writer;
    switch_policy::State state;
    QElapsedTimer clock;
    QTimer policy_timer;
    // Who wants the profile the policy wants: the program in front, or
    // nobody (empty) for a choice from the menu; and the same for the write
    // under way.
    QString wanted_for;
    QString writing_for;
    std::optional<switch_policy::Target> writing;
    QString status;
    QMenu menu;
    QPointer<QAction> status_item;
    QPointer<QAction> writes_item;
    QSystemTrayIcon icon;
};
