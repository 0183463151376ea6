// SPDX-License-Identifier: MIT
// Windows: an out-of-context WinEvent hook for EVENT_SYSTEM_FOREGROUND is
// called from this thread's message loop each time another window comes to
// the front; the window's process names the program.

#include "switcher/foreground_source.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <windows.h>

#include <iterator>

namespace {

// When the window is null or already gone, the program stays without a name and the watcher's
// filter drops it. The app_id is never filled in here.
ForegroundProgram program_of_window(HWND window)
{
    ForegroundProgram program;
    DWORD pid = 0;
    if (!window || GetWindowThreadProcessId(window, &pid) == 0)
        return program;
    program.pid = qint64(pid);
    program.executable = executable_of_process(program.pid);
    return program;
}

class WindowsSource;
// The hook's callback has no context of its own; one source runs at a time.
WindowsSource* running = nullptr;

class WindowsSource final : public ForegroundSource {
public:
    explicit WindowsSource(const ForegroundReport& report)
        : report(report)
    {
        // Set before the hook is installed, so that the first event already finds its source.
        running = this;
        hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, &WindowsSource::changed, 0, 0,
            WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
        // Waits for the event loop, because a report from inside the constructor would come before
        // anyone could connect to the watcher's signal. With `context` as receiver, the call is
        // dropped if the source is destroyed first.
        QTimer::singleShot(0, &context, [this] { came_to_front(GetForegroundWindow()); });
    }

    ~WindowsSource() override
    {
        if (hook)
            UnhookWinEvent(hook);
        running = nullptr;
    }

    QString name() const override { return QStringLiteral("Windows"); }
    bool usable() const { return hook != nullptr; }

private:
    // Events about parts of a window, not the window itself, are left out. The rest takes the same
    // way as the tests' calls.
    static void CALLBACK changed(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD, DWORD)
    {
        if (event == EVENT_SYSTEM_FOREGROUND && object == OBJID_WINDOW)
            windows_foreground_event(quintptr(window));
    }

public:
    void came_to_front(HWND window)
    {
        // Windows may name no foreground window for a moment. The comparison also keeps the first
        // look and an event for the same window from reporting it twice.
        if (!window || window == last_window)
            return;
        last_window = window;
        report(program_of_window(window));
    }

private:
    ForegroundReport report;
    HWINEVENTHOOK hook = nullptr;
    HWND last_window = nullptr;
    QObject context;
};

} // namespace

void windows_foreground_event(quintptr window)
{
    if (running)
        running->came_to_front(reinterpret_cast<HWND>(window));
}

QString executable_of_process(qint64 pid)
{
    if (pid <= 0)
        return QString();
    // The limited right is enough to ask for the image's path, and is granted for more processes
    // than the full query right.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return QString();
    wchar_t path[MAX_PATH * 4];
    // Goes in as the buffer's room in characters and comes back as the path's length without the
    // terminating zero.
    DWORD size = DWORD(std::size(path));
    const bool read = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
    // Closed before the result is looked at, so that neither way out leaks the handle.
    CloseHandle(process);
    if (!read)
        return QString();
    // QFileInfo splits at forward slashes: C:\Tools\app.exe becomes C:/Tools/app.exe and gives
    // app.exe.
    return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(path, int(size)))).fileName();
}

std::unique_ptr<ForegroundSource> start_windows_source(const ForegroundReport& report, QString& problem)
{
    auto source = std::make_unique<WindowsSource>(report);
    // Returning here destroys the source, which clears `running` again.
    if (!source->usable()) {
        problem = QStringLiteral("Windows refused to tell which program is in front");
        return nullptr;
    }
    return source;
}
