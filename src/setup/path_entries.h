// SPDX-License-Identifier: MIT
#pragma once

// The user's PATH as a list of entries separated by ';', edited one whole
// entry at a time: the installer adds its folder once and the uninstaller
// takes that entry out again, leaving every other character where it was
// (empty entries, blanks, unexpanded %VARIABLES%, the order). Entries are
// compared as Windows compares folders: without regard to case, with or
// without a trailing backslash, quoted or not. Plain text only, no system
// calls, so that any platform can test it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace path_entries {

// The longest value that Windows can hand to a program as an environment
// variable, in characters, without the terminating null.
constexpr std::size_t MAX_LENGTH = 32766;

// Whether the entry `entry` names `folder`.
bool same_folder(std::wstring_view entry, std::wstring_view folder);

// `value` with `folder` added at the end as an entry of its own (quoted when
// it holds a ';'), or nothing when an entry already names it.
std::optional<std::wstring> with_folder(std::wstring_view value, std::wstring_view folder);

// `value` without the entries that name `folder` (and their separators), or
// nothing when no entry names it. Adding a folder and removing it again gives
// back the value exactly.
std::optional<std::wstring> without_folder(std::wstring_view value, std::wstring_view folder);

} // namespace path_entries
