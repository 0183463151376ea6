#include "suite/proc_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

namespace {

std::optional<std::int64_t> field_of(const std::string& status_path, const std::string& name)
{
    std::ifstream in(status_path);
    std::string line;
    const std::string prefix = name + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> status_kib(pid_t pid, const char* field)
{
    return field_of("/proc/" + std::to_string(pid) + "/status", field);
}

long ticks_per_second()
{
    return sysconf(_SC_CLK_TCK);
}

std::optional<CpuSample> cpu_sample(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    CpuSample sample;

    // utime and stime are fields 14 and 15; the command name in parentheses
    // may hold blanks, so count from the closing parenthesis.
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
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
        sample.threads[pid_t(std::stol(task.path().filename().string()))] = thread;
    }
    if (error || sample.threads.empty())
        return std::nullopt;
    return sample;
}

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
