// SPDX-License-Identifier: MIT
// What Windows shows an ordinary program about a port: whether it exists,
// which processes of this user have its device open, and the ports Windows
// knows. Windows gives a port to one program at a time, so a port that
// opened here is no other program's.

#include "device/port_diagnosis.h"

#include "device/port_list.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <windows.h>
#include <winternl.h>

using port_findings::Finding;

namespace port_diagnosis {
namespace {

// The system's table of open handles (SystemExtendedHandleInformation),
// as ntdll gives it; these layouts are not in the SDK's headers.
struct HandleEntry {
    PVOID object;
    ULONG_PTR process_id;
    ULONG_PTR handle;
    ULONG granted_access;
    USHORT creator_back_trace_index;
    USHORT object_type_index;
    ULONG attributes;
    ULONG reserved;
};

// The table's head; its entries follow it.
struct HandleTableHead {
    ULONG_PTR count;
    ULONG_PTR reserved;
};

constexpr ULONG SYSTEM_EXTENDED_HANDLE_INFORMATION = 64;
constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH_CODE = NTSTATUS(0xC0000004L);
constexpr ULONG OBJECT_NAME_INFORMATION_CLASS = 1;
// The table of a busy system is a few MiB; this is far above it.
constexpr size_t MAX_TABLE_BYTES = 256u << 20;
// How long one handle's name may take before its query is given up.
constexpr std::chrono::milliseconds NAME_QUERY_LIMIT{250};
// After this many queries that never returned, the rest are not asked.
constexpr int MAX_STUCK_QUERIES = 3;

using QuerySystemInformation = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
using QueryObject = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// Resolved when asked: not every system's ntdll has to have them.
template <typename Function> Function ntdll_function(const char* name)
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

std::vector<char> handle_table()
{
    const auto query = ntdll_function<QuerySystemInformation>("NtQuerySystemInformation");
    if (!query)
        return {};
    std::vector<char> buffer(1u << 20);
    for (;;) {
        ULONG needed = 0;
        const NTSTATUS status = query(SYSTEM_EXTENDED_HANDLE_INFORMATION, buffer.data(), ULONG(buffer.size()), &needed);
        if (status == STATUS_INFO_LENGTH_MISMATCH_CODE) {
            // The table grows while it is read: ask for more than it said.
            const size_t next = std::max<size_t>(buffer.size() * 2, size_t(needed) + (64u << 10));
            if (next > MAX_TABLE_BYTES)
                return {};
            buffer.assign(next, 0);
            continue;
        }
        if (status < 0)
            return {};
        return buffer;
    }
}

// The kernel object names a port's name stands for ("\Device\Serial0",
// "\Device\USBSER000"), as QueryDosDeviceW lists them.
QStringList device_names(const QString& port)
{
    std::vector<wchar_t> buffer(4096);
    const DWORD length
        = QueryDosDeviceW(reinterpret_cast<const wchar_t*>(port.utf16()), buffer.data(), DWORD(buffer.size()));
    QStringList names;
    for (DWORD start = 0; start < length && buffer[start] != L'\0';) {
        const QString name = QString::fromWCharArray(buffer.data() + start);
        names << name;
        start += DWORD(name.size()) + 1;
    }
    return names;
}

QString normalised(QString name)
{
    name.replace(u'/', u'\\');
    return name.toCaseFolded();
}

// The object type the system gives file handles (a port is one), read from
// a handle of this process's own that is known to be a file.
std::optional<USHORT> file_type_index(const HandleEntry* entries, size_t count, HANDLE own_file)
{
    const ULONG_PTR own_pid = GetCurrentProcessId();
    for (size_t i = 0; i < count; ++i) {
        const HandleEntry& entry = entries[i];
        if (entry.process_id == own_pid && entry.handle == reinterpret_cast<ULONG_PTR>(own_file))
            return entry.object_type_index;
    }
    return std::nullopt;
}

// The user a process runs as, to compare with this process's own.
std::vector<char> token_user(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    return ok ? user : std::vector<char>();
}

bool same_user(const std::vector<char>& a, const std::vector<char>& b)
{
    return !a.empty() && !b.empty()
        && EqualSid(reinterpret_cast<const TOKEN_USER*>(a.data())->User.Sid,
            reinterpret_cast<const TOKEN_USER*>(b.data())->User.Sid);
}

QString program_of(HANDLE process)
{
    wchar_t path[MAX_PATH * 2];
    DWORD size = DWORD(std::size(path));
    if (!QueryFullProcessImageNameW(process, 0, path, &size))
        return QStringLiteral("unknown program");
    return QString::fromWCharArray(path, int(size));
}

// A handle of another process, copied into this one so that its name can
// be asked.
struct Candidate {
    ULONG_PTR pid;
    HANDLE copy;
};

// The names of the candidates' objects, asked on a thread of their own: the
// query blocks on some kinds of file (a pipe with a read pending), and such
// a thread is left behind with its handle rather than holding the caller.
class NameQueries {
public:
    explicit NameQueries(std::vector<Candidate> candidates)
        : state_(std::make_shared<State>())
    {
        state_->candidates = std::move(candidates);
        state_->names.resize(state_->candidates.size());
        state_->stuck.assign(state_->candidates.size(), false);
    }

    // The names, empty where none came; each candidate's copy is closed
    // unless a query of it is still under way.
    std::vector<QString> run()
    {
        const auto query = ntdll_function<QueryObject>("NtQueryObject");
        const size_t count = state_->candidates.size();
        int stuck = 0;
        size_t start = 0;
        while (query && start < count && stuck < MAX_STUCK_QUERIES) {
            std::unique_lock lock(state_->mutex);
            const int generation = ++state_->generation;
            state_->position = start;
            std::thread worker(&NameQueries::ask, state_, query, generation, start);
            // Wait as long as the names keep coming.
            size_t seen = start;
            bool finished = false;
            while (!finished) {
                if (!state_->progress.wait_for(lock, NAME_QUERY_LIMIT,
                        [&] { return state_->position != seen || state_->position >= count; })) {
                    break; // stuck on the candidate at `position`
                }
                seen = state_->position;
                finished = seen >= count;
            }
            if (finished) {
                lock.unlock();
                worker.join();
                start = count;
                break;
            }
            // Left behind; it stops on its own should its query ever return.
            state_->stuck[state_->position] = true;
            start = state_->position + 1;
            ++state_->generation;
            lock.unlock();
            worker.detach();
            ++stuck;
        }
        std::lock_guard lock(state_->mutex);
        ++state_->generation;
        for (size_t i = 0; i < count; ++i) {
            if (!state_->stuck[i])
                CloseHandle(state_->candidates[i].copy);
        }
        return state_->names;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable progress;
        std::vector<Candidate> candidates;
        std::vector<QString> names;
        std::vector<bool> stuck;
        size_t position = 0; // the candidate being asked
        int generation = 0; // the worker that may go on
    };

    static void ask(std::shared_ptr<State> state, QueryObject query, int generation, size_t start)
    {
        std::vector<char> buffer(4096);
        for (size_t i = start;; ++i) {
            HANDLE copy = nullptr;
            {
                std::lock_guard lock(state->mutex);
                if (state->generation != generation)
                    return;
                state->position = i;
                state->progress.notify_all();
                if (i >= state->candidates.size())
                    return;
                copy = state->candidates[i].copy;
            }
            ULONG length = 0;
            QString name;
            if (query(copy, OBJECT_NAME_INFORMATION_CLASS, buffer.data(), ULONG(buffer.size()), &length) >= 0) {
                const auto* info = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
                if (info->Buffer)
                    name = QString::fromWCharArray(info->Buffer, int(info->Length / sizeof(wchar_t)));
            }
            std::lock_guard lock(state->mutex);
            if (state->generation != generation)
                return;
            state->names[i] = name;
        }
    }

    std::shared_ptr<State> state_;
};

// The processes of this user that have one of `devices` open.
QList<Holder> holders_of(const QStringList& devices)
{
    if (devices.isEmpty())
        return {};
    QSet<QString> wanted;
    for (const QString& device : devices)
        wanted.insert(normalised(device));

    // A file handle of this process's own, to learn which type files have.
    wchar_t own_path[MAX_PATH * 2];
    const DWORD own_length = GetModuleFileNameW(nullptr, own_path, DWORD(std::size(own_path)));
    if (own_length == 0 || own_length >= std::size(own_path))
        return {};
    const HANDLE own_file = CreateFileW(own_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (own_file == INVALID_HANDLE_VALUE)
        return {};
    const std::vector<char> buffer = handle_table();
    size_t count = 0;
    const HandleEntry* entries = nullptr;
    if (buffer.size() >= sizeof(HandleTableHead)) {
        const auto* head = reinterpret_cast<const HandleTableHead*>(buffer.data());
        entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(HandleTableHead));
        count = std::min<size_t>(head->count, (buffer.size() - sizeof(HandleTableHead)) / sizeof(HandleEntry));
    }
    const std::optional<USHORT> file_type = count > 0 ? file_type_index(entries, count, own_file) : std::nullopt;
    CloseHandle(own_file);
    if (!file_type)
        return {};

    const std::vector<char> me = token_user(GetCurrentProcess());
    const ULONG_PTR own_pid = GetCurrentProcessId();
    QHash<ULONG_PTR, HANDLE> processes; // null: not this user's, or not to be opened
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < count; ++i) {
        const HandleEntry& entry = entries[i];
        if (entry.object_type_index != *file_type)
            continue;
        auto found = processes.find(entry.process_id);
        if (found == processes.end()) {
            HANDLE process = entry.process_id == own_pid
                ? GetCurrentProcess()
                : OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(entry.process_id));
            if (process && entry.process_id != own_pid && !same_user(me, token_user(process))) {
                CloseHandle(process);
                process = nullptr;
            }
            found = processes.insert(entry.process_id, process);
        }
        if (!*found)
            continue;
        HANDLE copy = nullptr;
        if (DuplicateHandle(*found, reinterpret_cast<HANDLE>(entry.handle), GetCurrentProcess(), &copy, 0, FALSE,
                DUPLICATE_SAME_ACCESS))
            candidates.push_back({entry.process_id, copy});
    }

    const std::vector<Candidate> asked = candidates;
    const std::vector<QString> names = NameQueries(std::move(candidates)).run();
    QList<Holder> holders;
    QSet<ULONG_PTR> named;
    for (size_t i = 0; i < asked.size(); ++i) {
        const ULONG_PTR pid = asked[i].pid;
        if (names[i].isEmpty() || named.contains(pid) || !wanted.contains(normalised(names[i])))
            continue;
        named.insert(pid);
        holders.append({qint64(pid), program_of(processes.value(pid))});
    }
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        if (it.value() && it.key() != own_pid)
            CloseHandle(it.value());
    }
    return holders;
}

} // namespace

// COM7 and \\.\COM7 name the same port; the diagnosis speaks of COM7.
QString system_path(const QString& port_name)
{
    if (port_name.startsWith(QLatin1String("\\\\.\\")))
        return port_name.mid(4);
    return port_name;
}

QList<Finding> diagnose(const QString& port_name, const OpenFailure& failure)
{
    const QString port = system_path(port_name);
    const QList<Holder> holders
        = failure.error == PortOpenError::Refused ? holders_of(device_names(port)) : QList<Holder>();
    return holder_and_port_findings(port, failure, holders, system_port_names());
}

QList<Finding> other_users(const QString&)
{
    return {};
}

} // namespace port_diagnosis
