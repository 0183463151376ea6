#include "gui/keyboard_window.h"

#include <QKeyEvent>

QString OrvalisWindow::qt_key_to_string(int key, const QString&) { return QString::number(key); }
void OrvalisWindow::start_capture_key(int) {}
void OrvalisWindow::start_capture_combo(int) {}
void OrvalisWindow::start_capture_string(int) {}
void OrvalisWindow::highlight_active_field(int) {}
void OrvalisWindow::update_combo_display() {}
void OrvalisWindow::finish_capture(const QString&) {}
void OrvalisWindow::cancel_capture() {}
void OrvalisWindow::show_presets(int, QPushButton*) {}
void OrvalisWindow::set_preset(int, const QString&) {}
void OrvalisWindow::store_action(const QString&) {}
void OrvalisWindow::keyPressEvent(QKeyEvent* event) { QMainWindow::keyPressEvent(event); }
void OrvalisWindow::keyReleaseEvent(QKeyEvent* event) { QMainWindow::keyReleaseEvent(event); }
