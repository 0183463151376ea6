// SPDX-License-Identifier: MIT
#include "suite/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

// Starts child processes, times them and collects what they print. Child::spawn() hands back an
// owner of the process id and its pidfd; each ending it handles goes through reap(), which resets
// both to -1, and the other methods take that as nothing left to do. Output comes back either
// through a LineReader pipe, whose write end the suite has to close after the spawn, or through a
// LogFile read again by path. The timed waits fix one deadline on the monotonic clock and work out
// the time left on each turn, so retries do not stretch them.
extern char** environ;

namespace bench {

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double ms_between(std::int64_t from_ns, std::int64_t to_ns)
{
    // Subtracts as integers first, so nothing is lost to rounding in large clock values: 2500000
    // ns apart gives 2.5.
    return double(to_ns - from_ns) / 1e6;
}

void sleep_ms(int milliseconds)
{
    // 1500 ms becomes 1 s and 500000000 ns, since tv_nsec has to stay below one second. When a
    // signal interrupts the sleep, nanosleep writes the remainder back into ts and the loop sleeps
    // only that.
    timespec ts{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) { }
}

Environment Environment::inherited()
{
    Environment env;
    for (char** entry = environ; *entry; ++entry)
        env.entries_.emplace_back(*entry);
    return env;
}

void Environment::unset(const std::string& name)
{
    // The equals sign belongs to the prefix, so that unsetting PATH leaves an entry such as
    // PATHEXT=x alone.
    const std::string prefix = name + "=";
    std::erase_if(entries_, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
}

void Environment::set(const std::string& name, const std::string& value)
{
    // Drops any earlier entry first, because with two entries of one name it is up to the reader
    // which one counts.
    unset(name);
    entries_.push_back(name + "=" + value);
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , pidfd_(std::exchange(other.pidfd_, -1))
    , started_ns_(other.started_ns_)
    , status_(other.status_)
{
}

Child& Child::operator=(Child&& other) noexcept
{
    // The process held so far is killed and reaped before its id is overwritten, or nothing would
    // own it any more. The self check keeps an object from killing its own process.
    if (this != &other) {
        kill();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        started_ns_ = other.started_ns_;
        status_ = other.status_;
    }
    return *this;
}

Child::~Child()
{
    kill();
}

Child Child::spawn(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    // Both pointer arrays are built before the fork, as allocating memory is not allowed in the
    // child afterwards. They point into argv and env_strings, which therefore have to live until
    // the exec, and each ends with the null pointer that execve expects.
    std::vector<std::string> env_strings = options.environment.entries();
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& e : env_strings)
        env.push_back(e.data());
    env.push_back(nullptr);

    // A pipe that closes on exec tells whether the exec worked.
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

    Child child;
    child.started_ns_ = now_ns();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        const int null_fd = open("/dev/null", O_RDWR);
        const int in = options.stdin_fd >= 0 ? options.stdin_fd : null_fd;
        const int out = options.stdout_fd >= 0 ? options.stdout_fd : null_fd;
        const int err = options.stderr_fd >= 0 ? options.stderr_fd : null_fd;
        // The copies that dup2 makes do not inherit close-on-exec, so a log or pipe opened with
        // O_CLOEXEC still reaches the new program as 0, 1 or 2.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Descriptor 3 after those: /dev/null may have been given number 3.
        if (options.fd3 >= 0) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so that
            // flag is cleared by hand here.
            if (options.fd3 == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(options.fd3, 3);
        }
        // Closes whatever else the suite has open below 1024, such as pipe ends that would keep a
        // reader from seeing the end of its stream. The status pipe is spared, as it still has to
        // report a failed exec.
        const unsigned first_closed = options.fd3 >= 0 ? 4 : 3;
        for (int fd = int(first_closed); fd < 1024; ++fd) {
            if (fd != status_pipe[1])
                close(fd);
        }
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
            const int e = errno;
            (void)!write(status_pipe[1], &e, sizeof e);
            _exit(127);
        }
        execve(args[0], args.data(), env.data());
        const int e = errno;
        (void)!write(status_pipe[1], &e, sizeof e);
        _exit(127);
    }
    child.pid_ = pid;
    // The parent has to give up its own write end, or the read below would never see the end of
    // the pipe. The read then blocks until the exec: a successful one closes the pipe and yields 0
    // bytes, a failed chdir or exec yields the errno.
    close(status_pipe[1]);
    int exec_errno = 0;
    const ssize_t got = read(status_pipe[0], &exec_errno, sizeof exec_errno);
    close(status_pipe[0]);
    if (got == ssize_t(sizeof exec_errno)) {
        // The child has already left through _exit, so it is only collected here, without a
        // signal.
        child.reap();
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(exec_errno));
    }
    child.pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
    // pid_ is already set, so the destructor of the local Child kills and reaps the process when
    // this throws.
    if (child.pidfd_ < 0)
        throw std::runtime_error("pidfd_open: " + std::string(std::strerror(errno)));
    return child;
}

std::optional<std::int64_t> Child::wait_for_exit(int timeout_ms)
{
    if (pid_ <= 0)
        return std::nullopt;
    // A pidfd turns readable when its process ends, which lets poll wait for the exit with a
    // time-out.
    pollfd p{pidfd_, POLLIN, 0};
    const std::int64_t deadline = now_ns() + std::int64_t(timeout_ms) * 1000000;
    for (;;) {
        const int left = int((deadline - now_ns()) / 1000000);
        const int r = poll(&p, 1, left > 0 ? left : 0);
        if (r > 0) {
            // The time is taken before reaping, so that the cost of waitpid stays out of the
            // figure.
            const std::int64_t seen = now_ns();
            reap();
            return seen;
        }
        if (r == 0)
            return std::nullopt;
        if (errno != EINTR)
            return std::nullopt;
    }
}

void Child::reap()
{
    if (pid_ <= 0)
        return;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
    status_ = status;
    // Once waitpid has collected the process, the system may give its number to another one, so it
    // must not be signalled again. status_ stays readable after this.
    pid_ = -1;
    if (pidfd_ >= 0)
        close(pidfd_);
    pidfd_ = -1;
}

void Child::terminate(int grace_ms)
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(grace_ms))
        kill();
}

void Child::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    reap();
}

LineReader::LineReader()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    read_fd_ = fds[0];
    write_fd_ = fds[1];
}

LineReader::~LineReader()
{
    close_write_end();
    if (read_fd_ >= 0)
        close(read_fd_);
}

void LineReader::close_write_end()
{
    if (write_fd_ >= 0)
        close(write_fd_);
    write_fd_ = -1;
}

std::optional<std::string> LineReader::next_line(int timeout_ms)
{
    const std::int64_t deadline = now_ns() + std::int64_t(timeout_ms) * 1000000;
    for (;;) {
        // Buffered lines are served before the clock is looked at, so a time-out of 0 still
        // returns a line that has already arrived. Text without a line feed stays in pending_ for
        // a later call and is not returned at the end of the stream.
        const std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const int left = int((deadline - now_ns()) / 1000000);
        if (left <= 0)
            return std::nullopt;
        pollfd p{read_fd_, POLLIN, 0};
        const int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = read(read_fd_, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        pending_.append(buffer, std::size_t(got));
    }
}

bool LineReader::wait_for_line_starting(const std::string& prefix, int timeout_ms)
{
    // One deadline covers all the lines together. Lines that do not match are dropped, and the
    // matching one is consumed too.
    const std::int64_t deadline = now_ns() + std::int64_t(timeout_ms) * 1000000;
    for (;;) {
        const int left = int((deadline - now_ns()) / 1000000);
        const std::optional<std::string> line = next_line(left > 0 ? left : 0);
        if (!line)
            return false;
        if (line->compare(0, prefix.size(), prefix) == 0)
            return true;
    }
}

LogFile::LogFile(const std::string& path)
    : path_(path)
{
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

LogFile::~LogFile()
{
    if (fd_ >= 0)
        close(fd_);
}

std::string LogFile::contents() const
{
    // fd_ is open for writing only, so the file is opened a second time by its path, which also
    // leaves the child's write position alone.
    std::ifstream in(path_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace bench
