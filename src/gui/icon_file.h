#pragma once

#include <QIcon>
#include <QString>

// The program's icon from a Windows icon file. The PNG images of up to 64
// pixels are decoded directly: start-up then neither probes every image
// plugin nor decodes and uploads the large sizes that no title bar shows.
// Any other file goes through Qt's own icon reader, so that a file that
// cannot be decoded gives an empty icon, as it would there.
QIcon load_icon_file(const QString& path);
