// SPDX-License-Identifier: MIT
#include "store.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace devsim {

namespace {

// Loads and replaces a one-line store file, reporting failed system calls as text. `load_store`
// strips the line feed that `save_store` appends, so a payload without line feeds survives the
// round trip byte for byte. `check_store_writable` probes the directory, not the file, because
// `save_store` creates its temporary file there and renames it.
std::string describe(const std::string& what, const std::string& path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
}

// One write() may take only part of the data, so the loop drops what was accepted and offers the
// rest; on failure errno is left for the caller.
bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

StoreLoad load_store(const std::string& path)
{
    StoreLoad result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file leaves both fields empty, which tells it from an empty payload.
        if (errno != ENOENT)
            result.error = describe("cannot open", path, errno);
        return result;
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = describe("cannot read", path, errno);
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    // Only one line feed goes: "one\n\n" becomes "one\n" and is refused below.
    if (!contents.empty() && contents.back() == '\n')
        contents.pop_back();
    if (contents.find('\n') != std::string::npos) {
        result.error = path + " holds more than one line; it should hold only the stored configuration line";
        return result;
    }
    result.payload = std::move(contents);
    return result;
}

std::string check_store_writable(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "config" gives ".", while "/config" gives "" and then "/".
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    if (directory.empty())
        directory = "/";
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        return describe("cannot write into", directory, errno);
    return {};
}

std::string save_store(const std::string& path, std::string_view payload)
{
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return describe("cannot create", temporary, errno);

    std::string contents(payload);
    contents += '\n';
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete contents.
    if (!write_all(fd, contents) || ::fsync(fd) != 0) {
        // close() and unlink() may overwrite errno, so it is kept first.
        const int err = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return describe("cannot write", temporary, err);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return describe("cannot write", temporary, err);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return describe("cannot replace", path, err);
    }
    return {};
}

} // namespace devsim
