// SPDX-License-Identifier: MIT
#include "device/device_port.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <algorithm>

#include <windows.h>

namespace {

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
        return true;
    default:
        return false;
    }
}

} // namespace

struct DevicePort::Backend {
    explicit Backend(DevicePort* owner)
        : owner(owner)
    {
    }

    // Throws for the last failure of the system; a failure that means the
    // device went closes the port first and says so from the event loop.
    [[noreturn]] void fail(const char* what)
    {
        const DWORD code = GetLastError();
        QString message = code != ERROR_SUCCESS ? system_text(code) : QString::fromLatin1(what);
        if (device_is_gone(code) && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
            buffer.clear();
            QMetaObject::invokeMethod(
                owner, [o = owner] { Q_EMIT o->device_lost(); }, Qt::QueuedConnection);
        }
        throw DevicePortError(message.toStdString());
    }

    void check_open()
    {
        if (handle == INVALID_HANDLE_VALUE) {
            SetLastError(ERROR_SUCCESS);
            fail("Port is not open");
        }
    }

    // Waits up to `milliseconds` for the first byte, then takes whatever has
    // arrived with it, without waiting further.
    bool set_read_wait(DWORD milliseconds)
    {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = milliseconds == 0 ? 1 : milliseconds;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = write_timeout;
        return SetCommTimeouts(handle, &timeouts);
    }

    DevicePort* const owner;
    HANDLE handle = INVALID_HANDLE_VALUE;
    QByteArray buffer; // received and not yet read
    DWORD write_timeout = 1000;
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
        nullptr, OPEN_EXISTING, 0, nullptr);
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
    if (backend_->handle == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(backend_->handle);
    backend_->handle = INVALID_HANDLE_VALUE;
    backend_->buffer.clear();
}

void DevicePort::discard_pending_input()
{
    backend_->check_open();
    backend_->buffer.clear();
    if (!PurgeComm(backend_->handle, PURGE_RXCLEAR | PURGE_RXABORT))
        backend_->fail("Could not discard pending input");
}

void DevicePort::write_bytes(const QByteArray& bytes)
{
    backend_->check_open();
    backend_->write_timeout = DWORD(read_timeout_ms_);
    if (!backend_->set_read_wait(DWORD(read_timeout_ms_)))
        backend_->fail("Could not write to the device");
    qsizetype written = 0;
    while (written < bytes.size()) {
        DWORD done = 0;
        if (!WriteFile(backend_->handle, bytes.constData() + written, DWORD(bytes.size() - written), &done, nullptr))
            backend_->fail("Could not write to the device");
        if (done == 0) {
            SetLastError(ERROR_SUCCESS);
            backend_->fail("Timed out writing to the device");
        }
        written += qsizetype(done);
    }
    if (!FlushFileBuffers(backend_->handle))
        backend_->fail("Could not write to the device");
}

QByteArray DevicePort::read_line()
{
    backend_->check_open();
    QByteArray& buffer = backend_->buffer;
    QDeadlineTimer deadline(read_timeout_ms_);
    while (!buffer.contains('\n') && buffer.size() < MAX_LINE_LENGTH) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            break; // time-out: whatever has arrived is the line
        if (!backend_->set_read_wait(DWORD(remaining)))
            backend_->fail("Could not read from the device");
        char chunk[4096];
        DWORD received = 0;
        if (!ReadFile(backend_->handle, chunk, DWORD(sizeof(chunk)), &received, nullptr))
            backend_->fail("Could not read from the device");
        buffer.append(chunk, qsizetype(received));
    }
    qsizetype end = buffer.indexOf('\n');
    end = std::min(end < 0 ? buffer.size() : end + 1, MAX_LINE_LENGTH);
    QByteArray line = buffer.left(end);
    buffer.remove(0, end);
    return line;
}
