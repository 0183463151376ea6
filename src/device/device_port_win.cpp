// SPDX-License-Identifier: MIT
// The port over the Windows communications functions. Every read and write
// is overlapped and waited for on the exchange's own deadline, so that no
// driver (one that ignores the time-outs, one that returns at once with
// nothing after its device went, one whose device stopped taking bytes)
// can hold the caller longer than the read time-out.

#include "device/device_port.h"
#include "device/overlapped_operation_win.h"

#include <QMetaObject>

#include <algorithm>

#include <windows.h>

namespace {

// How long a cancelled operation may take to end. A driver that does not
// end it by then is given up on with the port.
constexpr DWORD CANCEL_WAIT_MS = 500;
// The pause before asking again a driver that returned at once having
// moved nothing.
constexpr DWORD NOTHING_MOVED_PAUSE_MS = 20;

// The system's own words for a failure, as Windows users see them elsewhere.
QString system_text(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    if (message.isEmpty())
        message = QStringLiteral("Windows error %1").arg(code);
    return message;
}

// The failures after which the port is of no more use: the device was
// unplugged or its driver went.
bool device_is_gone(DWORD code)
{
    switch (code) {
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
        return true;
    default:
        return false;
    }
}

DWORD remaining_ms(QDeadlineTimer deadline)
{
    return DWORD(std::clamp<qint64>(deadline.remainingTime(), 0, MAXDWORD - 1));
}

} // namespace

struct DevicePort::Backend {
    explicit Backend(DevicePort* owner)
        : owner(owner)
    {
    }

    void close_handle()
    {
        if (handle == INVALID_HANDLE_VALUE)
            return;
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        buffer.clear();
    }

    // Closes the port and says, from the event loop, that the device went.
    void close_lost_port()
    {
        close_handle();
        QMetaObject::invokeMethod(
            owner, [o = owner] { Q_EMIT o->device_lost(); }, Qt::QueuedConnection);
    }

    // Throws for the failure `code`; one that means the device went closes
    // the port first (close_lost_port).
    [[noreturn]] void throw_closing_if_gone(DWORD code, const char* what)
    {
        const QString message = code != ERROR_SUCCESS ? system_text(code) : QString::fromLatin1(what);
        if (device_is_gone(code) && handle != INVALID_HANDLE_VALUE)
            close_lost_port();
        throw DevicePortError(message.toStdString());
    }

    void check_open() const
    {
        if (handle == INVALID_HANDLE_VALUE)
            throw DevicePortError("Port is not open");
    }

    // The driver's own time-outs: a read waits up to `first_byte_ms` for
    // its first byte and then returns what has arrived; a write has none
    // (its wait is ours). Either is only the driver's half: finish() bounds
    // both whatever the driver does.
    void set_comm_timeouts(DWORD first_byte_ms, const char* what)
    {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = std::max<DWORD>(first_byte_ms, 1);
        if (!SetCommTimeouts(handle, &timeouts))
            throw_closing_if_gone(GetLastError(), what);
    }

    // The memory for the next read or write: a new one when the last was
    // abandoned.
    static OverlappedOperation& operation(std::unique_ptr<OverlappedOperation>& slot)
    {
        if (!slot)
            slot = std::make_unique<OverlappedOperation>();
        return *slot;
    }

    // Waits for the overlapped operation in `slot` that `started` began,
    // until it ends or `deadline` passes; then cancels it. Gives the bytes it
    // moved, and whether it was cut off at the deadline.
    DWORD finish(std::unique_ptr<OverlappedOperation>& slot, BOOL started, QDeadlineTimer deadline, bool& timed_out,
        const char* what)
    {
        OverlappedOperation& op = *slot;
        timed_out = false;
        if (!started) {
            const DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING)
                throw_closing_if_gone(code, what);
        }
        if (WaitForSingleObject(op.event(), remaining_ms(deadline)) != WAIT_OBJECT_0) {
            timed_out = true;
            CancelIoEx(handle, op.overlapped());
            if (WaitForSingleObject(op.event(), CANCEL_WAIT_MS) != WAIT_OBJECT_0) {
                // The driver has not ended the operation, and may still
                // write into its memory: that goes with the operation, to be
                // freed when the system reports it complete, after the port
                // and its object are gone.
                OverlappedOperation::abandon(std::move(slot));
                close_lost_port();
                throw DevicePortError("The device does not answer: the port was closed");
            }
        }
        DWORD moved = 0;
        if (!GetOverlappedResult(handle, op.overlapped(), &moved, FALSE)) {
            const DWORD code = GetLastError();
            if (!(timed_out && code == ERROR_OPERATION_ABORTED))
                throw_closing_if_gone(code, what);
        }
        return moved;
    }

    // A driver that moved nothing and returned at once has either lost its
    // device, which asking for the line's state shows, or ignores the
    // time-outs: then wait a little before asking again rather than spin.
    void pause_after_nothing_moved(QDeadlineTimer deadline)
    {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle, &errors, &status)) {
            const DWORD code = GetLastError();
            close_lost_port();
            throw DevicePortError(system_text(code).toStdString());
        }
        Sleep(std::min(remaining_ms(deadline), NOTHING_MOVED_PAUSE_MS));
    }

    DevicePort* const owner;
    HANDLE handle = INVALID_HANDLE_VALUE;
    QByteArray buffer; // received and not yet read
    // Each has ended whenever no call is under way, or was abandoned (and
    // is empty then).
    std::unique_ptr<OverlappedOperation> read_op;
    std::unique_ptr<OverlappedOperation> write_op;
};

DevicePort::DevicePort(const QString& port_name)
    : backend_(std::make_unique<Backend>(this))
    , port_name_(port_name)
{
}

DevicePort::~DevicePort()
{
    close();
}

bool DevicePort::open()
{
    close();
    // COM1 to COM9 open by their names alone, COM10 and up only through the
    // device namespace; a name given that way already is taken as it is.
    QString path = port_name_;
    if (!path.startsWith(QStringLiteral("\\\\.\\")))
        path.prepend(QStringLiteral("\\\\.\\"));
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // Windows gives a port to one program at a time: this is how a
            // port in use looks.
            open_error_ = PortOpenError::Refused;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            open_error_ = PortOpenError::Missing;
            break;
        default:
            open_error_ = PortOpenError::Failed;
            break;
        }
        open_error_text_ = system_text(code);
        return false;
    }

    DCB settings{};
    settings.DCBlength = sizeof(settings);
    bool ok = GetCommState(handle, &settings);
    if (ok) {
        settings.BaudRate = CBR_115200;
        settings.ByteSize = 8;
        settings.Parity = NOPARITY;
        settings.StopBits = ONESTOPBIT;
        settings.fBinary = TRUE;
        settings.fParity = FALSE;
        settings.fOutxCtsFlow = FALSE;
        settings.fOutxDsrFlow = FALSE;
        settings.fDtrControl = DTR_CONTROL_ENABLE;
        settings.fRtsControl = RTS_CONTROL_ENABLE;
        settings.fDsrSensitivity = FALSE;
        settings.fOutX = FALSE;
        settings.fInX = FALSE;
        settings.fNull = FALSE;
        settings.fAbortOnError = FALSE;
        ok = SetCommState(handle, &settings);
    }
    if (!ok) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        open_error_ = PortOpenError::Failed;
        open_error_text_ = system_text(code);
        return false;
    }
    backend_->handle = handle;
    backend_->buffer.clear();
    // Input left over from before the open is not a reply to anything.
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_RXABORT);
    open_error_ = PortOpenError::None;
    open_error_text_.clear();
    return true;
}

bool DevicePort::is_open() const
{
    return backend_->handle != INVALID_HANDLE_VALUE;
}

void DevicePort::close()
{
    backend_->close_handle();
}

qintptr DevicePort::native_handle() const
{
    return reinterpret_cast<qintptr>(backend_->handle);
}

void DevicePort::discard_pending_input()
{
    backend_->check_open();
    backend_->buffer.clear();
    if (!PurgeComm(backend_->handle, PURGE_RXCLEAR | PURGE_RXABORT))
        backend_->throw_closing_if_gone(GetLastError(), "Could not discard pending input");
}

void DevicePort::write_bytes(const QByteArray& bytes)
{
    Backend& backend = *backend_;
    backend.check_open();
    const QDeadlineTimer deadline(read_timeout_ms_);
    qsizetype written = 0;
    while (written < bytes.size()) {
        OverlappedOperation& op = Backend::operation(backend.write_op);
        op.outgoing = bytes.mid(written);
        const BOOL started
            = WriteFile(backend.handle, op.outgoing.constData(), DWORD(op.outgoing.size()), nullptr, op.overlapped());
        bool timed_out = false;
        const DWORD moved
            = backend.finish(backend.write_op, started, deadline, timed_out, "Could not write to the device");
        written += qsizetype(moved);
        if (written == bytes.size())
            break;
        if (timed_out || deadline.hasExpired())
            throw DevicePortError("Timed out writing to the device");
        if (moved == 0)
            backend.pause_after_nothing_moved(deadline);
    }
}

bool DevicePort::line_is_buffered() const
{
    return backend_->buffer.contains('\n');
}

qsizetype DevicePort::buffered_bytes() const
{
    return backend_->buffer.size();
}

bool DevicePort::wait_for_input(QDeadlineTimer deadline)
{
    Backend& backend = *backend_;
    backend.check_open();
    while (!deadline.hasExpired()) {
        backend.set_comm_timeouts(remaining_ms(deadline), "Could not read from the device");
        OverlappedOperation& op = Backend::operation(backend.read_op);
        const BOOL started
            = ReadFile(backend.handle, op.chunk, OverlappedOperation::CHUNK_SIZE, nullptr, op.overlapped());
        bool timed_out = false;
        const DWORD received
            = backend.finish(backend.read_op, started, deadline, timed_out, "Could not read from the device");
        if (received > 0) {
            backend.buffer.append(op.chunk, qsizetype(received));
            return true;
        }
        if (timed_out)
            return false;
        backend.pause_after_nothing_moved(deadline);
    }
    return false;
}

QByteArray DevicePort::take_buffered_line(qsizetype limit)
{
    QByteArray& buffer = backend_->buffer;
    const qsizetype end = buffer.indexOf('\n');
    const qsizetype size = std::min(end < 0 ? buffer.size() : end + 1, limit);
    QByteArray line = buffer.left(size);
    buffer.remove(0, size);
    return line;
}
