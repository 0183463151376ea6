// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's icon from a Windows icon file. Every PNG image in the file is
// offered, from the title bar's 16 pixels to the task switcher's 256, but
// each is decoded only when a size near it is first drawn, and none goes
// through the image format plugins.
// A file without readable PNG images goes through Qt's own icon reader, so
// that a file that cannot be decoded gives an empty icon, as it would there.
QIcon load_icon_file(const QString& path);

// The same icon, offering only its sizes up to `largest` pixels (its smallest
// size when none is that small). On X11 every size a window's icon offers is
// decoded and sent to the server when the window is created; a window that is
// on screen only briefly need not pay for the task switcher's 256 pixels.
QIcon icon_sizes_up_to(const QIcon& icon, int largest);
