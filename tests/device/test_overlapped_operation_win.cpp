// SPDX-License-Identifier: MIT
// The memory of an overlapped operation that was given up on before it
// ended: the system still writes into it when the operation completes late,
// so it is freed then, not before. A real named pipe stands in for a driver
// that does not end a cancelled read: a pipe's read ends only when bytes
// arrive or the pipe closes.

#include "device/overlapped_operation_win.h"

#include <QCoreApplication>
#include <QtTest>

#include <memory>

namespace {

// Both ends of a new pipe: the end read with overlapped operations, and the
// end a test writes into or closes.
struct Pipe {
    Pipe()
    {
        const QString name
            = QStringLiteral("\\\\.\\pipe\\orvalis-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
        const auto* path = reinterpret_cast<const wchar_t*>(name.utf16());
        reading = CreateNamedPipeW(path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1,
            OverlappedOperation::CHUNK_SIZE, OverlappedOperation::CHUNK_SIZE, 0, nullptr);
        writing = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~Pipe()
    {
        close(reading);
        close(writing);
    }
    static void close(HANDLE& handle)
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    bool is_open() const { return reading != INVALID_HANDLE_VALUE && writing != INVALID_HANDLE_VALUE; }

    HANDLE reading = INVALID_HANDLE_VALUE;
    HANDLE writing = INVALID_HANDLE_VALUE;
    static inline int count = 0;
};

// A read on `pipe` that has not ended.
std::unique_ptr<OverlappedOperation> pending_read(const Pipe& pipe)
{
    auto op = std::make_unique<OverlappedOperation>();
    if (ReadFile(pipe.reading, op->chunk, OverlappedOperation::CHUNK_SIZE, nullptr, op->overlapped())
        || GetLastError() != ERROR_IO_PENDING)
        return nullptr;
    return op;
}

} // namespace

class TestOverlappedOperation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // However the late operation ends, its memory is freed only then.
    void abandoned_operation_is_freed_when_it_completes_data()
    {
        QTest::addColumn<bool>("bytes_arrive");
        QTest::newRow("bytes arrive late") << true;
        QTest::newRow("the port is closed") << false;
    }

    void abandoned_operation_is_freed_when_it_completes()
    {
        QFETCH(bool, bytes_arrive);
        Pipe pipe;
        QVERIFY(pipe.is_open());
        const int before = OverlappedOperation::alive();
        std::unique_ptr<OverlappedOperation> op = pending_read(pipe);
        QVERIFY(op);
        OVERLAPPED* overlapped = op->overlapped();
        QCOMPARE(OverlappedOperation::alive(), before + 1);

        OverlappedOperation::abandon(std::move(op));
        QTest::qWait(100);
        // Not ended yet: still there for the system to write into.
        QCOMPARE(OverlappedOperation::alive(), before + 1);
        QVERIFY(!HasOverlappedIoCompleted(overlapped));

        if (bytes_arrive) {
            DWORD written = 0;
            QVERIFY(WriteFile(pipe.writing, "late", 4, &written, nullptr) && written == 4);
        } else {
            Pipe::close(pipe.reading);
        }
        QTRY_COMPARE(OverlappedOperation::alive(), before);
    }

    // One that has ended already by the time it is given up on goes at once.
    void abandoned_after_it_ended()
    {
        Pipe pipe;
        QVERIFY(pipe.is_open());
        const int before = OverlappedOperation::alive();
        std::unique_ptr<OverlappedOperation> op = pending_read(pipe);
        QVERIFY(op);
        DWORD written = 0;
        QVERIFY(WriteFile(pipe.writing, "x", 1, &written, nullptr));
        QCOMPARE(WaitForSingleObject(op->event(), 2000), WAIT_OBJECT_0);
        OverlappedOperation::abandon(std::move(op));
        QTRY_COMPARE(OverlappedOperation::alive(), before);
    }
};

QTEST_GUILESS_MAIN(TestOverlappedOperation)
#include "test_overlapped_operation_win.moc"
