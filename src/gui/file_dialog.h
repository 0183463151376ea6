// SPDX-License-Identifier: MIT
#pragma once

// Every file dialog of the program goes through here, so that tests can
// answer them (and read what was asked) instead of blocking on them.

#include <QString>

#include <functional>

class QWidget;

namespace file_dialog {

enum class Kind { Open, Save };

struct Asked {
    Kind kind;
    QString caption;
    QString filter; // as QFileDialog takes it: "Description (*.ext)"
};

// The file chosen to open, or an empty text when the dialog was cancelled.
QString open_file_name(QWidget* parent, const QString& caption, const QString& filter);

// The file chosen to save to, or an empty text when the dialog was
// cancelled. A name chosen without a suffix gets `default_suffix`, and the
// dialog asks before an existing file is replaced.
QString save_file_name(QWidget* parent, const QString& caption, const QString& filter, const QString& default_suffix);

// While an interceptor is set, dialogs are handed to it and not shown; what
// it returns is the answer.
using Interceptor = std::function<QString(const Asked&)>;
void set_interceptor(Interceptor interceptor);

} // namespace file_dialog
