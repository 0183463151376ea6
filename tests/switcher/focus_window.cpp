// SPDX-License-Identifier: MIT
// A small window titled by its one argument, for the switcher's tests to put
// in front; copied under several names, it plays several programs.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("focus window"));
    window.resize(320, 200);
    window.show();
    return QApplication::exec();
}
