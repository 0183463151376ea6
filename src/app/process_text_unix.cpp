// SPDX-License-Identifier: MIT
#include "app/process_text.h"

#include <cstdio>

namespace process_text {

// Turns argv from the locale's encoding into strings, starting at index 1 to leave out the
// program's name, and sends text out as UTF-8 bytes, flushed on each call.
QStringList arguments(int argc, const char* const* argv)
{
    QStringList result;
    for (int i = 1; i < argc; ++i)
        result.append(QString::fromLocal8Bit(argv[i]));
    return result;
}

void write(Stream stream, const QString& text)
{
    std::FILE* file = stream == Stream::output ? stdout : stderr;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file);
    std::fflush(file);
}

} // namespace process_text
