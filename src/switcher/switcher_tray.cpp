// SPDX-License-Identifier: MIT
#include "switcher/switcher_tray.h"

#include "app/profile_bindings.h"
#include "keyboard/profile_library.h"
#include "switcher/autostart.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <utility>

namespace {

// A profile's name as a menu item's text, where "&" marks a shortcut key.
QString item_text(const QString& name)
{
    return QString(name).replace(u'&', QStringLiteral("&&"));
}

QString quoted(const QString& name)
{
    return u'\u201c' + name + u'\u201d';
}

QIcon program_icon()
{
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("keyboard_icon.ico"));
    return QIcon::fromTheme(QStringLiteral("example.taskeln.Orvalis"), QIcon(file));
}

} // namespace

SwitcherTray::SwitcherTray(const std::optional<QString>& port, QObject* parent)
    : QObject(parent)
    , writer(port)
{
    clock.start();
    policy_timer.setSingleShot(true);
    connect(&policy_timer, &QTimer::timeout, this, [this] { feed(switch_policy::TimerFired{}); });
    connect(&watcher, &ForegroundWatcher::program_changed, this, &SwitcherTray::program_changed);
    connect(&writer, &KeyboardWriter::finished, this, &SwitcherTray::write_finished);
    // Made afresh each time it opens: the profiles and the bindings may
    // have changed in the meantime, from the window or orvalisctl.
    connect(&menu, &QMenu::aboutToShow, this, &SwitcherTray::fill_menu);
    menu.setTitle(QStringLiteral("Orvalis Switcher"));
    icon.setIcon(program_icon());
    icon.setContextMenu(&menu);
    connect(&icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu.popup(QCursor::pos());
    });
    fill_menu();
}

void SwitcherTray::start()
{
    QString problem;
    const std::optional<KeyboardConfig> config = writer.read_keyboard(problem);
    show_status(config ? QStringLiteral("Keyboard read") : QStringLiteral("Keyboard not read: %1").arg(problem));
    icon.show();
    feed(switch_policy::KeyboardRead{config});
}

void SwitcherTray::program_changed(const ForegroundProgram& program)
{
    const std::optional<QString> profile = profile_bindings::load().profile_for(program.names());
    std::optional<switch_policy::Target> target;
    if (profile) {
        const config_format::ReadResult read = profile_library::load(*profile);
        if (read.config)
            target = switch_policy::Target{*profile, *read.config};
        else
            show_status(QStringLiteral("Profile %1 for %2 cannot be read: %3")
                            .arg(quoted(*profile), program.display_name(), read.error));
    }
    wanted_for = program.display_name();
    feed(switch_policy::FocusChanged{target});
}

void SwitcherTray::choose(const QString& profile)
{
    const config_format::ReadResult read = profile_library::load(profile);
    if (!read.config) {
        show_status(QStringLiteral("Profile %1 cannot be read: %2").arg(quoted(profile), read.error));
        return;
    }
    wanted_for.clear();
    feed(switch_policy::Chosen{{profile, *read.config}});
    if (!state.writing)
        show_status(QStringLiteral("The keyboard already has %1").arg(quoted(profile)));
}

void SwitcherTray::feed(const switch_policy::Event& event)
{
    switch_policy::Step step = switch_policy::next(std::move(state), event, clock.elapsed());
    state = std::move(step.state);
    for (const switch_policy::Action& action : step.actions) {
        if (const auto* start = std::get_if<switch_policy::StartTimer>(&action)) {
            policy_timer.start(int(start->ms));
        } else if (std::holds_alternative<switch_policy::StopTimer>(action)) {
            policy_timer.stop();
        } else {
            const switch_policy::Target& target = std::get<switch_policy::Write>(action).target;
            writing = target;
            writing_for = wanted_for;
            writer.write(target.profile, target.config);
        }
    }
}

void SwitcherTray::write_finished(const WriteOutcome& outcome)
{
    if (!writing)
        return;
    const switch_policy::Target target = *std::exchange(writing, std::nullopt);
    const QString profile = target.profile;
    const QString why = writing_for.isEmpty() ? QString() : QStringLiteral(" for %1").arg(writing_for);
    switch (outcome.kind) {
    case WriteOutcome::Kind::Written:
        // Counted before it is shown.
        feed(switch_policy::WriteAcknowledged{target});
        show_status(QStringLiteral("Switched to %1%2").arg(quoted(profile), why));
        return;
    case WriteOutcome::Kind::Waiting:
        show_status(QStringLiteral("The switch to %1 waits: %2").arg(quoted(profile), outcome.text));
        break;
    case WriteOutcome::Kind::Failed:
        show_status(QStringLiteral("The switch to %1 failed: %2").arg(quoted(profile), outcome.text));
        break;
    }
    feed(switch_policy::WriteFailed{outcome.text, outcome.keyboard_unchanged});
    show_status(status);
}

void SwitcherTray::fill_menu()
{
    menu.clear();
    status_item = menu.addAction(status);
    status_item->setEnabled(false);
    writes_item = menu.addAction(writes_text());
    writes_item->setEnabled(false);
    if (!watcher.is_watching())
        menu.addAction(watcher.problem())->setEnabled(false);
    menu.addSeparator();

    const QList<profile_library::Profile> profiles = profile_library::list();
    if (profiles.isEmpty())
        menu.addAction(QStringLiteral("No profiles"))->setEnabled(false);
    for (const profile_library::Profile& profile : profiles) {
        QAction* item = menu.addAction(item_text(profile.name));
        item->setCheckable(true);
        if (state.keyboard) {
            const config_format::ReadResult read = profile_library::load(profile.name);
            item->setChecked(read.config && *read.config == *state.keyboard);
        }
        const QString name = profile.name;
        connect(item, &QAction::triggered, this, [this, name] { choose(name); });
    }
    menu.addSeparator();

    connect(menu.addAction(QStringLiteral("Open Orvalis")), &QAction::triggered, this, &SwitcherTray::open_orvalis);
    QAction* at_login = menu.addAction(QStringLiteral("Start at Login"));
    at_login->setCheckable(true);
    at_login->setChecked(autostart::enabled());
    connect(at_login, &QAction::toggled, this, &SwitcherTray::set_start_at_login);
    connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, qApp, &QCoreApplication::quit);
}

void SwitcherTray::show_status(const QString& text)
{
    status = text;
    icon.setToolTip(QStringLiteral("Orvalis Switcher\n%1\n%2").arg(status, writes_text()));
    // An open menu is not made afresh: one of its items may be what led here.
    if (status_item)
        status_item->setText(status);
    if (writes_item)
        writes_item->setText(writes_text());
}

QString SwitcherTray::writes_text() const
{
    return state.writes == 1 ? QStringLiteral("1 write") : QStringLiteral("%1 writes").arg(state.writes);
}

void SwitcherTray::open_orvalis()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("orvalis.exe");
#else
    const QString name = QStringLiteral("orvalis");
#endif
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (!QProcess::startDetached(program, {}))
        show_status(QStringLiteral("Orvalis could not be started from %1").arg(QDir::toNativeSeparators(program)));
}

void SwitcherTray::set_start_at_login(bool on)
{
    const QString problem = autostart::set_enabled(on, QCoreApplication::applicationFilePath());
    if (!problem.isEmpty())
        show_status(QStringLiteral("Start at Login could not be changed: %1").arg(problem));
}
