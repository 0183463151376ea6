// SPDX-License-Identifier: MIT
#pragma once

// Shared helpers of the test suite.

#include "gui/file_dialog.h"
#include "gui/message_box.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class AnalyticsTracker;
class OrvalisWindow;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace test_support {

// Points the settings store at a fresh temporary folder. Call before the
// first QSettings of the process (QSettings caches its paths).
class IsolatedSettings {
public:
    IsolatedSettings();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Records every message box instead of showing it, for as long as it lives.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    const QList<message_box::Shown>& boxes() const { return *boxes_; }
    void clear() { boxes_->clear(); }

private:
    std::shared_ptr<QList<message_box::Shown>> boxes_;
};

// Answers every file dialog instead of showing it, for as long as it lives:
// with the next of the answers given, or as if cancelled when there is none.
class FileDialogAnswers {
public:
    explicit FileDialogAnswers(const QStringList& answers = {});
    ~FileDialogAnswers();
    FileDialogAnswers(const FileDialogAnswers&) = delete;
    FileDialogAnswers& operator=(const FileDialogAnswers&) = delete;

    void answer_next(const QString& path) { state_->answers.append(path); }
    // The dialogs asked for so far.
    const QList<file_dialog::Asked>& asked() const { return state_->asked; }

private:
    struct State {
        QStringList answers;
        QList<file_dialog::Asked> asked;
    };
    std::shared_ptr<State> state_;
};

// Replaces the system's port listing with none, so tests see only the ports
// they name in ORVALIS_EXTRA_PORTS.
void hide_system_ports();

// A configuration window whose port list holds just `ports` (a list in
// ORVALIS_EXTRA_PORTS form), made with the given tracker.
std::unique_ptr<OrvalisWindow> window_listing(const QString& ports, AnalyticsTracker* tracker);

// What the window's status line says.
QString status(const OrvalisWindow& window);

// The window's widgets, found by their object names. Each fails the running
// test when the widget is not there.
QLabel* status_line(const OrvalisWindow& window);
QComboBox* port_list(const OrvalisWindow& window);
QPushButton* connect_button(const OrvalisWindow& window);
QList<QLineEdit*> action_fields(const OrvalisWindow& window); // Buttons 1 to 4
// The "Key", "Combo", "String" or "Presets" button of row `index` (0 to 3).
QPushButton* row_button(const OrvalisWindow& window, const QString& text, int index);
QCheckBox* scroll_box(const OrvalisWindow& window);
QLabel* footer(const OrvalisWindow& window);

// Lists the window's ports again, now with just `ports`.
void refresh_ports_listing(OrvalisWindow& window, const QString& ports);

} // namespace test_support
