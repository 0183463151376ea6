#pragma once

#include <QIcon>
#include <QString>

// The program's icon from a Windows icon file. Every PNG image in the file is
// offered, from the title bar's 16 pixels to the task switcher's 256, but
// each is decoded only when a size near it is first drawn: start-up neither
// probes every image plugin nor decodes sizes that nothing shows.
// A file without readable PNG images goes through Qt's own icon reader, so
// that a file that cannot be decoded gives an empty icon, as it would there.
QIcon load_icon_file(const QString& path);
