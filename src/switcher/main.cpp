// SPDX-License-Identifier: MIT
// orvalis-switcher: an icon in the tray that puts the right profile on the
// keyboard for the program in front, and any profile at a click. It has no
// window of its own and sends nothing anywhere.

#include "app/settings.h"
#include "switcher/switcher_tray.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSystemTrayIcon>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvalis-switcher"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvalis Switcher"));
    QApplication::setApplicationVersion(QString::fromLatin1(config::APP_VERSION));
    // Closing a message box or a menu must not end a program that lives in
    // the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Switches the Orvalis keyboard's profile with the program in front."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("The keyboard's serial port; may be left out when exactly one port is listed, or when exactly "
                       "one listed port is the keyboard last read from."),
        QStringLiteral("P"));
    parser.addOption(port);
    parser.process(app);

    SwitcherTray tray(parser.isSet(port) ? std::optional(parser.value(port)) : std::nullopt);
    tray.start();
    // The icon appears by itself when a tray comes later.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fputs("orvalis-switcher: this desktop shows no tray icon yet; profiles are switched without it\n", stderr);
    return QApplication::exec();
}
