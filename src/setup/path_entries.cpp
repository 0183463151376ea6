// SPDX-License-Identifier: MIT
#include "setup/path_entries.h"

#include <vector>

namespace path_entries {
namespace {

// Upper case for the letters of Latin, Greek and Cyrillic, the scripts most
// user and folder names are written in. Windows folds with its own table;
// another letter that differs only in case is taken for a different folder,
// which at worst leaves such an entry alone.
wchar_t folded(wchar_t c)
{
    const auto u = static_cast<unsigned long>(c);
    if (u >= L'a' && u <= L'z')
        return wchar_t(u - 0x20);
    if (u < 0x80)
        return c;
    if ((u >= 0xE0 && u <= 0xFE && u != 0xF7) || (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) || (u >= 0x430 && u <= 0x44F))
        return wchar_t(u - 0x20);
    if (u == 0xFF)
        return wchar_t(0x178);
    if (u == 0x3C2) // the final sigma
        return wchar_t(0x3A3);
    if (u >= 0x450 && u <= 0x45F)
        return wchar_t(u - 0x50);
    // Latin Extended-A pairs each capital with the small letter after it,
    // shifted by one in its middle stretch.
    if ((u >= 0x100 && u <= 0x137) || (u >= 0x14A && u <= 0x177) || (u >= 0x460 && u <= 0x481)
        || (u >= 0x48A && u <= 0x4BF))
        return wchar_t(u & ~1UL);
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E))
        return (u & 1UL) ? c : wchar_t(u - 1);
    return c;
}

// The folder an entry names: without surrounding quotes and trailing
// backslashes (but a drive's root keeps its own: "C:\").
std::wstring_view bare(std::wstring_view entry)
{
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
        entry = entry.substr(1, entry.size() - 2);
    while (entry.size() > 1 && entry.back() == L'\\' && !(entry.size() == 3 && entry[1] == L':'))
        entry.remove_suffix(1);
    return entry;
}

// The entries of `value` in order, empty ones included; a ';' inside double
// quotes belongs to its entry.
std::vector<std::wstring_view> split(std::wstring_view value)
{
    std::vector<std::wstring_view> entries;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == L'"')
            quoted = !quoted;
        else if (value[i] == L';' && !quoted) {
            entries.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    entries.push_back(value.substr(start));
    return entries;
}

bool names_folder(std::wstring_view value, std::wstring_view folder)
{
    for (const std::wstring_view entry : split(value))
        if (same_folder(entry, folder))
            return true;
    return false;
}

} // namespace

bool same_folder(std::wstring_view entry, std::wstring_view folder)
{
    entry = bare(entry);
    folder = bare(folder);
    if (entry.empty() || entry.size() != folder.size())
        return false;
    for (std::size_t i = 0; i < entry.size(); ++i)
        if (folded(entry[i]) != folded(folder[i]))
            return false;
    return true;
}

std::optional<std::wstring> with_folder(std::wstring_view value, std::wstring_view folder)
{
    if (names_folder(value, folder))
        return std::nullopt;
    std::wstring result(value);
    // Always a separator of its own, even after a trailing ';': taking the
    // entry out again then restores the value exactly.
    if (!result.empty())
        result += L';';
    const bool quote = folder.find(L';') != std::wstring_view::npos;
    if (quote)
        result += L'"';
    result += folder;
    if (quote)
        result += L'"';
    return result;
}

std::optional<std::wstring> without_folder(std::wstring_view value, std::wstring_view folder)
{
    if (!names_folder(value, folder))
        return std::nullopt;
    std::wstring result;
    bool first = true;
    for (const std::wstring_view entry : split(value)) {
        if (same_folder(entry, folder))
            continue;
        if (!first)
            result += L';';
        result += entry;
        first = false;
    }
    return result;
}

} // namespace path_entries
