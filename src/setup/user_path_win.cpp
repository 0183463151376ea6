// SPDX-License-Identifier: MIT
// user-path.exe: the installer's and the uninstaller's one way to edit the
// user's PATH (HKEY_CURRENT_USER\Environment, value Path).
//
//   user-path add FOLDER      adds FOLDER as an entry of its own, once
//   user-path remove FOLDER   takes out the entries that name FOLDER
//
// The value is read whole, however long, and written back with its own type
// (an expandable value stays expandable and unexpanded). A value that cannot
// be read whole, or is not text, is left as it is. One line on standard
// output says what happened; the exit code is 0 when the PATH is as asked
// (changed or already so), 1 when it was left alone because of a problem,
// and 2 for a wrong command line.

#include "setup/path_entries.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr wchar_t VALUE_NAME[] = L"Path";

struct PathValue {
    DWORD type = REG_EXPAND_SZ;
    std::wstring text;
    // What followed the text: its terminating null(s), or nothing when the
    // value was stored without one. Written back unchanged.
    std::wstring terminator = std::wstring(1, L'\0');
};

int report(int exit_code, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    std::fflush(stdout);
    return exit_code;
}

// The whole value, or the Windows error that kept it from being read whole.
std::optional<PathValue> read_path(HKEY key, LONG* error)
{
    PathValue value;
    std::vector<BYTE> data;
    // The value can change between asking its size and reading it: ask again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        DWORD size = 0;
        *error = RegQueryValueExW(key, VALUE_NAME, nullptr, &value.type, nullptr, &size);
        if (*error == ERROR_FILE_NOT_FOUND)
            return PathValue{}; // made as Windows makes it: expandable
        if (*error != ERROR_SUCCESS)
            return std::nullopt;
        data.assign(size + sizeof(wchar_t), 0);
        DWORD read = size;
        *error = RegQueryValueExW(key, VALUE_NAME, nullptr, &value.type, data.data(), &read);
        if (*error == ERROR_MORE_DATA)
            continue;
        if (*error != ERROR_SUCCESS)
            return std::nullopt;
        if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) {
            *error = ERROR_INVALID_DATA;
            return std::nullopt;
        }
        if (read % sizeof(wchar_t) != 0) {
            *error = ERROR_INVALID_DATA;
            return std::nullopt;
        }
        const std::wstring all(reinterpret_cast<const wchar_t*>(data.data()), read / sizeof(wchar_t));
        const std::size_t end = all.find(L'\0');
        value.text = all.substr(0, end);
        value.terminator.clear();
        if (end != std::wstring::npos) {
            value.terminator = all.substr(end);
            // Text after the first null would be lost by any program that
            // reads the value as text: such a value is not ours to rewrite.
            if (value.terminator.find_first_not_of(L'\0') != std::wstring::npos) {
                *error = ERROR_INVALID_DATA;
                return std::nullopt;
            }
        }
        return value;
    }
    return std::nullopt;
}

LONG write_path(HKEY key, const PathValue& value)
{
    const std::wstring data = value.text + value.terminator;
    return RegSetValueExW(key, VALUE_NAME, 0, value.type, reinterpret_cast<const BYTE*>(data.data()),
        DWORD(data.size() * sizeof(wchar_t)));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || (std::wcscmp(argv[1], L"add") != 0 && std::wcscmp(argv[1], L"remove") != 0) || !*argv[2])
        return report(2, "usage: user-path add|remove FOLDER");
    const bool add = std::wcscmp(argv[1], L"add") == 0;
    const std::wstring folder = argv[2];

    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, REG_OPTION_NON_VOLATILE,
        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS)
        return report(1, "The user's PATH could not be opened (Windows error %ld): left unchanged.", error);

    int exit_code = 0;
    std::optional<PathValue> value = read_path(key, &error);
    if (!value) {
        exit_code = report(1, "The user's PATH could not be read whole (Windows error %ld): left unchanged.", error);
    } else if (add) {
        std::optional<std::wstring> changed = path_entries::with_folder(value->text, folder);
        if (!changed) {
            exit_code = report(0, "The folder is on the user's PATH already.");
        } else if (changed->size() > path_entries::MAX_LENGTH) {
            exit_code = report(1, "The user's PATH would grow past the %u characters Windows allows: left unchanged.",
                unsigned(path_entries::MAX_LENGTH));
        } else {
            value->text = std::move(*changed);
            error = write_path(key, *value);
            exit_code = error == ERROR_SUCCESS
                ? report(0, "The folder was added to the user's PATH.")
                : report(1, "The user's PATH could not be written (Windows error %ld): left unchanged.", error);
        }
    } else {
        std::optional<std::wstring> changed = path_entries::without_folder(value->text, folder);
        if (!changed) {
            exit_code = report(0, "The folder was not on the user's PATH.");
        } else {
            // A PATH that held nothing else was made by the installer: it goes.
            value->text = std::move(*changed);
            error = value->text.empty() ? RegDeleteValueW(key, VALUE_NAME) : write_path(key, *value);
            exit_code = error == ERROR_SUCCESS
                ? report(0, "The folder was taken off the user's PATH.")
                : report(1, "The user's PATH could not be written (Windows error %ld).", error);
        }
    }
    RegCloseKey(key);
    return exit_code;
}
