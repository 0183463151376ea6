// SPDX-License-Identifier: MIT
#pragma once

// The memory of one overlapped read or write on a port: its OVERLAPPED, the
// event that says it ended, and its bytes. The system writes into it until
// it reports the operation complete, which a driver may do long after the
// operation was cancelled, the port closed and the port's object gone. So
// the memory goes with the operation, not with the port: an operation that
// has not ended when its caller gives up on it is abandoned, and freed only
// once the system reports it complete.

#include <QByteArray>

#include <memory>

#include <windows.h>

class OverlappedOperation {
public:
    static constexpr DWORD CHUNK_SIZE = 4096;

    OverlappedOperation();
    ~OverlappedOperation();
    OverlappedOperation(const OverlappedOperation&) = delete;
    OverlappedOperation& operator=(const OverlappedOperation&) = delete;

    OVERLAPPED* overlapped() { return &overlapped_; }
    HANDLE event() const { return overlapped_.hEvent; }

    char chunk[CHUNK_SIZE]; // what a read receives
    QByteArray outgoing; // what a write sends

    // Hands over an operation that may not have ended: the system's thread
    // pool frees it once the system reports it complete, whenever that is.
    static void abandon(std::unique_ptr<OverlappedOperation> operation);

    // How many operations exist, abandoned ones included: what a test
    // watches to see an abandoned one freed.
    static int alive();

private:
    OVERLAPPED overlapped_{};
};
