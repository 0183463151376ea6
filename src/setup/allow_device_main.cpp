// SPDX-License-Identifier: MIT
// orvalis-allow-device: writes (or with --remove takes away) the udev rule
// that lets the person at this computer's seat use one keyboard, named by its
// USB IDs, and has udev apply it at once. It runs as root through pkexec and
// takes nothing from its caller but the checked IDs.
//
// Exit status: 0 done; 2 refused arguments; 3 the rule could not be written
// or removed; 4 the rule is in place, but udev could not be told.

#include "setup/device_access_rule.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>
#include <vector>

extern char** environ;

namespace {

constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_RULE = 3;
constexpr int EXIT_UDEV = 4;

constexpr const char* RULES_DIR = "/etc/udev/rules.d";
// Where udevadm lives: merged and older layouts.
constexpr const char* UDEVADM_PATHS[] = {"/usr/bin/udevadm", "/bin/udevadm", "/usr/sbin/udevadm", "/sbin/udevadm"};

void say(const std::string& line)
{
    std::fprintf(stderr, "orvalis-allow-device: %s\n", line.c_str());
}

// The rules folder and udevadm may be replaced, for the tests, only where
// that gives the caller nothing: through pkexec (which clears the
// environment and sets PKEXEC_UID) they are never read, nor when the
// program runs with more rights than its caller (setuid or file
// capabilities, which AT_SECURE reports). Otherwise the helper runs with
// its caller's own rights, and a folder or program of the caller's choice
// does no more than the caller could do without it.
const char* redirected(const char* variable)
{
    if (std::getenv("PKEXEC_UID") != nullptr || getauxval(AT_SECURE) != 0)
        return nullptr;
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string udevadm_program()
{
    if (const char* given = redirected("ORVALIS_ALLOW_DEVICE_UDEVADM"))
        return given;
    for (const char* path : UDEVADM_PATHS) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

// Runs udevadm with `arguments` (no shell); true when it exits 0.
bool run_udevadm(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes `text` to `path` as a whole or not at all: a temporary file in the
// same folder (which udev skips: its name does not end in .rules), flushed
// to disk, then renamed over the old one.
std::string write_atomically(const std::string& folder, const std::string& name, const std::string& text)
{
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return std::string("cannot create a file in ") + folder + ": " + std::strerror(errno);
    bool written = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    while (written && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += std::size_t(n);
    }
    const int saved = errno;
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), (folder + '/' + name).c_str()) != 0) {
        const std::string why = std::strerror(written ? errno : saved);
        ::unlink(temporary.c_str());
        return "cannot write " + folder + '/' + name + ": " + why;
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    namespace rule = device_access_rule;
    const auto parsed = rule::parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* refusal = std::get_if<rule::Refusal>(&parsed)) {
        say(refusal->message);
        return EXIT_REFUSED;
    }
    const rule::Request& request = std::get<rule::Request>(parsed);
    const char* folder_given = redirected("ORVALIS_ALLOW_DEVICE_RULES_DIR");
    const std::string folder = folder_given ? folder_given : RULES_DIR;
    const std::string name = rule::file_name(request);
    const std::string path = folder + '/' + name;

    if (request.remove) {
        if (::unlink(path.c_str()) != 0) {
            if (errno != ENOENT) {
                say("cannot remove " + path + ": " + std::strerror(errno));
                return EXIT_RULE;
            }
            say("there is no rule " + path + "; nothing to remove");
        } else {
            say("removed " + path);
        }
    } else {
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            say("cannot create " + folder + ": " + std::strerror(errno));
            return EXIT_RULE;
        }
        const std::string problem = write_atomically(folder, name, rule::rule_text(request));
        if (!problem.empty()) {
            say(problem);
            return EXIT_RULE;
        }
        say("wrote " + path);
    }

    const std::string udevadm = udevadm_program();
    if (udevadm.empty()) {
        say("udevadm was not found: the rule takes effect when udev next starts");
        return EXIT_UDEV;
    }
    if (!run_udevadm(udevadm, rule::reload_arguments())) {
        say("udev did not reload its rules: the change takes effect when udev next starts");
        return EXIT_UDEV;
    }
    const std::vector<std::string> devices = rule::matching_devices("/sys", request);
    if (devices.empty())
        say("no such keyboard is plugged in: the change takes effect when it is");
    for (const std::string& device : devices) {
        if (!run_udevadm(udevadm, rule::trigger_arguments(device))) {
            say("udev did not apply the change to " + device + ": plug the keyboard in again");
            return EXIT_UDEV;
        }
    }
    return EXIT_SUCCESS;
}
