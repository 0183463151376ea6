// SPDX-License-Identifier: MIT
#include "app/process_text.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

namespace process_text {

QStringList arguments(int, const char* const*)
{
    QStringList result;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return result;
    for (int i = 1; i < count; ++i)
        result.append(QString::fromWCharArray(wide[i]));
    LocalFree(wide);
    return result;
}

namespace {

// The console of the program that started this one, for a window program
// (which Windows starts without standard streams); null when there is none,
// as when Explorer starts it.
HANDLE parent_console()
{
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            return HANDLE(nullptr);
        const HANDLE handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_EXISTING, 0, nullptr);
        return handle == INVALID_HANDLE_VALUE ? HANDLE(nullptr) : handle;
    }();
    return console;
}

} // namespace

void write(Stream stream, const QString& text)
{
    std::FILE* file = stream == Stream::output ? stdout : stderr;
    HANDLE handle = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        handle = parent_console();
    DWORD mode = 0;
    if (handle && GetConsoleMode(handle, &mode)) {
        std::fflush(file); // what the C library holds comes first
        const wchar_t* characters = reinterpret_cast<const wchar_t*>(text.utf16());
        DWORD left = DWORD(text.size());
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, characters, left, &written, nullptr) || written == 0)
                break;
            characters += written;
            left -= written;
        }
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file);
    std::fflush(file);
}

} // namespace process_text
