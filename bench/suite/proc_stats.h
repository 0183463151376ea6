#pragma once

// What the kernel tells about a running process under /proc.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>

namespace bench {

// A field of /proc/PID/status in KiB (VmHWM, VmRSS, ...).
std::optional<std::int64_t> status_kib(pid_t pid, const char* field);

// One thread's counters.
struct ThreadSample {
    std::int64_t run_ns = 0; // time on a CPU (first field of schedstat)
    std::int64_t wakeups = 0; // voluntary + involuntary context switches
};

struct CpuSample {
    std::map<pid_t, ThreadSample> threads; // every live thread, by id
    std::int64_t ticks = 0; // utime + stime of the whole process, ended threads included
};

std::optional<CpuSample> cpu_sample(pid_t pid);

// What a process did between two samples. Threads that started in between
// count with all they did; a thread that ended in between took its counters
// with it, so it counts as one wake-up (the one that ended it) and no CPU time
// beyond what `ticks` shows.
struct CpuDelta {
    std::int64_t run_ns = 0;
    std::int64_t wakeups = 0;
    std::int64_t ticks = 0;
    int threads = 0; // live at the end
    int ended_threads = 0; // live at the start only
};

CpuDelta cpu_delta(const CpuSample& before, const CpuSample& after);

// Clock ticks per second (USER_HZ), for CpuSample::ticks.
long ticks_per_second();

} // namespace bench
