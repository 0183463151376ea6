// SPDX-License-Identifier: MIT
#pragma once

// Which program is in front, as the desktop tells it: on X11 through the
// window manager's _NET_ACTIVE_WINDOW, on sway through its IPC socket, on
// Windows through the foreground event. Chosen at run time; every source is
// event-driven, so with nothing happening nothing runs. Where the desktop
// tells nothing (GNOME on Wayland, for one), is_watching() is false and
// problem() says so.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

struct ForegroundProgram {
    QString executable; // the executable's file name, where known
    QString app_id; // the application id or window class, where known
    qint64 pid = 0; // 0 where unknown

    // The names a binding may use, the most specific first.
    QStringList names() const;
    // How the menu names the program.
    QString display_name() const;

    bool operator==(const ForegroundProgram&) const = default;
};
Q_DECLARE_METATYPE(ForegroundProgram)

class ForegroundSource;

class ForegroundWatcher : public QObject {
    Q_OBJECT
public:
    explicit ForegroundWatcher(QObject* parent = nullptr);
    ~ForegroundWatcher() override;

    bool is_watching() const;
    // "X11", "sway", "Windows"; empty when not watching.
    QString source_name() const;
    // Why nothing is watched; empty when watching.
    QString problem() const;

signals:
    // Another program came to the front (also once at the start, for the
    // one in front then). Windows of this program itself are left out.
    void program_changed(const ForegroundProgram& program);

private:
    std::unique_ptr<ForegroundSource> source;
    QString problem_text;
};

// The file name of the executable that process `pid` runs; empty when it
// cannot be told.
QString executable_of_process(qint64 pid);
