// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Style sheets shared by more than one widget.
namespace styles {

// The four button fields at rest.
extern const QString default_style;
// The button field being captured.
extern const QString active_style;
// "Load from KB", "Save to KB" and the consent dialog's OK button.
extern const QString action_button_style;
// The mark beside a button row whose action the keyboard does not have.
extern const QString change_mark_style;
// The status line.
extern const QString status_style;

} // namespace styles
