// SPDX-License-Identifier: MIT
#include "pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace devsim {

namespace {

// Sets up the pseudo-terminal pair and keeps the symbolic link that gives its device end a chosen
// name. The PseudoTerminal constructor either ends with both descriptors open or closes what it
// opened and throws; fail() turns the current errno into that exception, so it has to run right
// after the failed call. DeviceLink reports trouble as text instead, and remembers a path only
// once the link is in place, which is what remove() goes by.
[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void set_flag(int fd, int flag)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | flag) < 0)
        fail("fcntl");
}

} // namespace

PseudoTerminal::PseudoTerminal()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        fail("posix_openpt");
    // The destructor does not run when the constructor throws, so the catch block has to close the
    // descriptors.
    try {
        if (::grantpt(master_) != 0)
            fail("grantpt");
        // The device end cannot be opened before the pair is unlocked.
        if (::unlockpt(master_) != 0)
            fail("unlockpt");
        const char* name = ::ptsname(master_);
        if (!name)
            fail("ptsname");
        // Copied because ptsname() returns a static buffer that a later call may overwrite.
        device_path_ = name;

        device_ = ::open(device_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (device_ < 0)
            fail("open device end");
        // Without raw mode the terminal could echo answers back to the master, where they would be
        // read as requests, and translate line ends.
        termios tio{};
        if (::tcgetattr(device_, &tio) != 0)
            fail("tcgetattr");
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        tio.c_cflag |= CLOCAL | CREAD;
        if (::tcsetattr(device_, TCSANOW, &tio) != 0)
            fail("tcsetattr");

        set_flag(master_, O_NONBLOCK);
    } catch (...) {
        close();
        throw;
    }
}

PseudoTerminal::~PseudoTerminal()
{
    close();
}

int PseudoTerminal::pending_for_client() const
{
    int count = 0;
    // A closed or failing device end counts as empty, so ready_to_close() does not wait for it.
    if (device_ < 0 || ::ioctl(device_, FIONREAD, &count) != 0)
        return 0;
    return count;
}

void PseudoTerminal::close()
{
    if (master_ >= 0)
        ::close(master_);
    if (device_ >= 0)
        ::close(device_);
    // Makes a second call harmless: --close-mid closes early and the destructor calls this again.
    master_ = device_ = -1;
}

std::string DeviceLink::check_path(const std::string& path)
{
    struct stat st { };
    // lstat() examines the link itself, so a link whose target is gone still counts as a link.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        return "cannot check " + path + ": " + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode))
        return {};
    return path + " exists and is not a symbolic link; refusing to replace it";
}

std::string DeviceLink::create(const std::string& path, const std::string& target)
{
    if (std::string problem = check_path(path); !problem.empty())
        return problem;
    // Made under a temporary name and renamed over `path`: an old link is
    // replaced in one step, and nobody sees `path` missing in between.
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        return "cannot create symbolic link " + path + ": " + std::strerror(errno);
    // Checked again right before the rename, which would replace any file.
    if (std::string problem = check_path(path); !problem.empty()) {
        ::unlink(temporary.c_str());
        return problem;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved because unlink() may change errno.
        const int err = errno;
        ::unlink(temporary.c_str());
        return "cannot create symbolic link " + path + ": " + std::strerror(err);
    }
    path_ = path;
    target_ = target;
    return {};
}

void DeviceLink::remove()
{
    if (path_.empty())
        return;
    // Leave it alone if something else has been put there meanwhile.
    std::vector<char> buffer(target_.size() + 2);
    // A longer target also fills more than target_.size() bytes, even when cut off, so it never
    // compares equal.
    const ssize_t n = ::readlink(path_.c_str(), buffer.data(), buffer.size());
    if (n >= 0 && std::string_view(buffer.data(), static_cast<std::size_t>(n)) == target_)
        ::unlink(path_.c_str());
    path_.clear();
}

} // namespace devsim
