// SPDX-License-Identifier: MIT
#pragma once

// What the kernel tells about a running process under /proc.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace bench {

// A field of /proc/PID/status in KiB (VmHWM, VmRSS, ...).
std::optional<std::int64_t> status_kib(pid_t pid, const char* field);

// What a mapping of a process holds, for a breakdown of its resident memory.
enum class MemoryKind {
    Program, // the executable and the project's own modules beside it
    QtLibraries, // libQt6*
    QtPlugins, // anything under a qt6/plugins folder
    OtherLibraries, // every other shared object, the C library and the loader included
    Fonts, // font files and fontconfig's caches
    BackingStore, // memory shared with the X server: the window's pixels
    Private, // heap, stacks, thread arenas and other anonymous memory
    OtherFiles, // the rest: locale data, the icon theme cache, ...
};
constexpr std::array<MemoryKind, 8> MEMORY_KINDS
    = {MemoryKind::Program, MemoryKind::QtLibraries, MemoryKind::QtPlugins, MemoryKind::OtherLibraries,
        MemoryKind::Fonts, MemoryKind::BackingStore, MemoryKind::Private, MemoryKind::OtherFiles};

const char* memory_kind_name(MemoryKind kind);

// The kind of a mapping by the name /proc/PID/maps gives it; `executable` is
// the path of the process's program.
MemoryKind memory_kind(const std::string& mapping, const std::string& executable);

// Resident KiB of a process by kind, from /proc/PID/smaps.
std::optional<std::map<MemoryKind, std::int64_t>> resident_by_kind(pid_t pid);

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
