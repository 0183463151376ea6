// SPDX-License-Identifier: MIT
#pragma once

// Child processes for the benchmark suite: started with fork and exec, so
// that the moment of the start is known to the nanosecond, watched through a
// pidfd, and killed and reaped when their owner goes.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t now_ns();
double ms_between(std::int64_t from_ns, std::int64_t to_ns);
void sleep_ms(int milliseconds);

// An environment as a list of NAME=VALUE entries.
class Environment {
public:
    // The suite's own environment.
    static Environment inherited();
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    std::vector<std::string> entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

struct SpawnOptions {
    Environment environment = Environment::inherited();
    std::string working_directory; // empty: the suite's own
    int stdin_fd = -1; // -1: /dev/null
    int stdout_fd = -1; // -1: /dev/null
    int stderr_fd = -1; // -1: /dev/null
    int fd3 = -1; // passed on as descriptor 3 when not -1
};

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    // Starts argv[0] (a path) with the given options. Throws std::runtime_error.
    static Child spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // CLOCK_MONOTONIC just before the fork.
    std::int64_t started_ns() const { return started_ns_; }

    // Waits up to timeout_ms for the process to end; on success returns the
    // time it was seen to end and reaps it (exit_status() then tells how).
    std::optional<std::int64_t> wait_for_exit(int timeout_ms);
    int exit_status() const { return status_; }

    // SIGTERM, then SIGKILL after grace_ms; reaps it.
    void terminate(int grace_ms = 2000);
    // SIGKILL at once; reaps it.
    void kill();

private:
    void reap();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::int64_t started_ns_ = 0;
    int status_ = -1;
};

// A pipe whose read end the suite keeps, read line by line with a time-out.
class LineReader {
public:
    LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // The write end, to hand to a child; closed in the suite by close_write_end().
    int write_fd() const { return write_fd_; }
    void close_write_end();

    // The next line (without its line feed), or nothing after timeout_ms or at
    // the end of the stream.
    std::optional<std::string> next_line(int timeout_ms);
    // Reads lines until one starts with `prefix`.
    bool wait_for_line_starting(const std::string& prefix, int timeout_ms);

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::string pending_;
};

// A file opened for writing (a child's log), closed with the object.
class LogFile {
public:
    explicit LogFile(const std::string& path);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Its contents so far, for an error message.
    std::string contents() const;

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace bench
