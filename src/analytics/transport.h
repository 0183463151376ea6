// SPDX-License-Identifier: MIT
#pragma once

// The tracker's way to the network: the transport module, loaded from the
// program's own folder at the first post, and the posts it has under way.
// Qt Core only; everything that needs Qt Network is in the module.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace transport {

// Each post gives up after this long without progress.
inline constexpr int TRANSFER_TIMEOUT_MS = 5000;

// The module's file name; it lies beside the program, in the build tree as
// in the installed layout.
QString module_path();

// Posts `body` to `url` from the application's thread, which must be the
// calling thread. Loads the module the first time. Does nothing when there is
// no application object or the module cannot be loaded; nothing is ever
// reported.
void post(const QString& url, const QByteArray& body);

// How many posts have started and not yet ended.
int posts_in_flight();

// Runs the event loop until no post is under way or the deadline has passed;
// true when none is left.
bool wait_for_posts(QDeadlineTimer deadline);

} // namespace transport
