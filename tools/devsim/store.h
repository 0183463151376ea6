// SPDX-License-Identifier: MIT
#pragma once

// The configuration file behind --store: the stored line followed by a line
// feed, nothing else. Writes go to a temporary file beside it that is then
// renamed over it, so a reader (or a crash) never sees half a file.

#include <optional>
#include <string>
#include <string_view>

namespace devsim {

struct StoreLoad {
    std::optional<std::string> payload; // nullopt if the file does not exist
    std::string error; // set if it exists but cannot be used
};

StoreLoad load_store(const std::string& path);

// Empty if `path` can be (re)written, that is if its directory exists and
// is writable; otherwise what is in the way.
std::string check_store_writable(const std::string& path);

// Returns an empty string on success, otherwise what went wrong.
std::string save_store(const std::string& path, std::string_view payload);

} // namespace devsim
