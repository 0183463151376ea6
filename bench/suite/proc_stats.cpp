// SPDX-License-Identifier: MIT
#include "suite/proc_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

namespace {

// Turns the text files under /proc into numbers: single status fields, CPU and wake-up counters
// thread by thread, and resident memory sorted by kind of mapping. A process can end at any
// moment, so the readers return an empty optional when its files give nothing. CPU use is taken in
// two steps: cpu_sample records absolute counters, and cpu_delta compares two such records of the
// same process, the older one first. For memory, resident_by_kind walks smaps and asks memory_kind
// where each mapping belongs.
std::optional<std::int64_t> field_of(const std::string& status_path, const std::string& name)
{
    std::ifstream in(status_path);
    std::string line;
    // The colon keeps Cpus_allowed from matching Cpus_allowed_list, and comparing from the line's
    // start keeps voluntary_ctxt_switches from matching the nonvoluntary line.
    const std::string prefix = name + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return std::nullopt;
}

} // namespace

// The number parser skips the blanks before the value and stops at the unit, so "VmHWM:   51200
// kB" gives 51200. A file that cannot be opened has no lines and ends as an empty optional.
std::optional<std::int64_t> status_kib(pid_t pid, const char* field)
{
    return field_of("/proc/" + std::to_string(pid) + "/status", field);
}

long ticks_per_second()
{
    return sysconf(_SC_CLK_TCK);
}

// Two sources are needed: the process's stat file keeps the time of ended threads, whereas the
// task folder lists live threads only but gives nanoseconds and context switches.
std::optional<CpuSample> cpu_sample(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    CpuSample sample;

    // utime and stime are fields 14 and 15; the command name in parentheses
    // may hold blanks, so count from the closing parenthesis.
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Search from the end, because the command name may itself contain a closing parenthesis.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skipping the parenthesis and the blank after it makes the state, field 3, the first word
    // read; hence the loop starts at 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15)
            sample.ticks += std::stoll(field);
    }

    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
        const std::string path = task.path().string();
        ThreadSample thread;
        std::ifstream schedstat(path + "/schedstat");
        if (!(schedstat >> thread.run_ns))
            continue; // ended while being read
        thread.wakeups = field_of(path + "/status", "voluntary_ctxt_switches").value_or(0)
            + field_of(path + "/status", "nonvoluntary_ctxt_switches").value_or(0);
        // The folder's name is the thread id, by which cpu_delta matches threads across samples.
        sample.threads[pid_t(std::stol(task.path().filename().string()))] = thread;
    }
    if (error || sample.threads.empty())
        return std::nullopt;
    return sample;
}

const char* memory_kind_name(MemoryKind kind)
{
    switch (kind) {
    case MemoryKind::Program:
        return "The program and its own modules";
    case MemoryKind::QtLibraries:
        return "Qt libraries";
    case MemoryKind::QtPlugins:
        return "Qt plugins";
    case MemoryKind::OtherLibraries:
        return "Other shared libraries";
    case MemoryKind::Fonts:
        return "Font files and font caches";
    case MemoryKind::BackingStore:
        return "Window pixels shared with the X server";
    case MemoryKind::Private:
        return "Heap, stacks and other private memory";
    case MemoryKind::OtherFiles:
        return "Other files";
    }
    return "?";
}

// The order of the tests matters, as a name can fit several. A plugin such as
// /usr/lib/qt6/plugins/platforms/libqxcb.so also contains ".so", and so does libQt6Core.so.6, so
// the general library test comes after both.
MemoryKind memory_kind(const std::string& mapping, const std::string& executable)
{
    const auto contains = [&](const char* part) { return mapping.find(part) != std::string::npos; };
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0: the whole name is kept.
    const std::string file = mapping.substr(mapping.rfind('/') + 1);
    // Anonymous memory has no name or a bracketed one such as [heap]. Testing for empty first also
    // keeps front() off an empty string.
    if (mapping.empty() || mapping.front() == '[')
        return MemoryKind::Private;
    if (contains("/memfd:") || contains("/SYSV"))
        return MemoryKind::BackingStore;
    if (mapping == executable || file.starts_with("orvalis-"))
        return MemoryKind::Program;
    if (contains("/qt6/plugins/"))
        return MemoryKind::QtPlugins;
    if (file.starts_with("libQt6"))
        return MemoryKind::QtLibraries;
    if (contains(".so"))
        return MemoryKind::OtherLibraries;
    if (mapping.ends_with(".ttf") || mapping.ends_with(".otf") || mapping.ends_with(".ttc")
        || mapping.ends_with(".pcf.gz") || contains("/fontconfig/"))
        return MemoryKind::Fonts;
    return MemoryKind::OtherFiles;
}

// The Rss lines carry no name, so the kind found at a mapping's first line is kept in `current`
// and applies until the next one.
std::optional<std::map<MemoryKind, std::int64_t>> resident_by_kind(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    std::error_code error;
    const std::string executable = std::filesystem::read_symlink(base + "/exe", error).string();
    std::ifstream smaps(base + "/smaps");
    if (error || !smaps)
        return std::nullopt;
    std::map<MemoryKind, std::int64_t> resident;
    MemoryKind current = MemoryKind::Private;
    std::string line;
    while (std::getline(smaps, line)) {
        // A mapping's first line: range, permissions, offset, device, inode,
        // then its name (which may hold blanks) or nothing.
        const std::string first = line.substr(0, line.find(' '));
        // "7f12a000-7f12b000" passes; a word such as "Rss:" has no dash and other characters.
        const bool mapping_line
            = first.find('-') != std::string::npos && first.find_first_not_of("0123456789abcdef-") == std::string::npos;
        if (mapping_line) {
            std::istringstream fields(line);
            std::string range, permissions, offset, device, inode;
            fields >> range >> permissions >> offset >> device >> inode;
            std::string name;
            std::getline(fields >> std::ws, name);
            // The kernel adds this suffix when the file has been removed; left in place it would
            // defeat the tests on a name's ending.
            if (const std::size_t deleted = name.rfind(" (deleted)"); deleted != std::string::npos)
                name.erase(deleted);
            current = memory_kind(name, executable);
        } else if (line.starts_with("Rss:")) {
            resident[current] += std::stoll(line.substr(4));
        }
    }
    if (resident.empty())
        return std::nullopt;
    return resident;
}

// Example: thread 7 goes from 100 to 130 wake-ups, thread 9 is new with 4, thread 8 is gone. That
// makes 30 + 4 + 1 = 35 wake-ups, 2 threads and 1 ended.
CpuDelta cpu_delta(const CpuSample& before, const CpuSample& after)
{
    CpuDelta delta;
    delta.ticks = after.ticks - before.ticks;
    for (const auto& [tid, end] : after.threads) {
        const auto start = before.threads.find(tid);
        const ThreadSample from = start == before.threads.end() ? ThreadSample{} : start->second;
        delta.run_ns += end.run_ns - from.run_ns;
        delta.wakeups += end.wakeups - from.wakeups;
        ++delta.threads;
    }
    for (const auto& [tid, start] : before.threads) {
        if (!after.threads.count(tid)) {
            ++delta.wakeups;
            ++delta.ended_threads;
        }
    }
    return delta;
}

} // namespace bench
