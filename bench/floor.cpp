// SPDX-License-Identifier: MIT
// The floor that the start-up, memory, idle and exit figures are set against:
// the least a Qt Widgets program with one window does. A 400x400 window with
// one label, shown, and the event loop. Ctrl+Q closes the window, as File >
// Exit closes Orvalis's, so that both can be ended the same way.

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.setFixedSize(400, 400);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Floor"), &window));

    auto* close_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &window);
    QObject::connect(close_shortcut, &QShortcut::activated, &window, &QWidget::close);

    window.show();
    return QApplication::exec();
}
