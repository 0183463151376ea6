// SPDX-License-Identifier: MIT
#include "device/overlapped_operation_win.h"

#include <atomic>

namespace {

std::atomic<int> alive_count{0};

// Runs on a thread of the pool once the operation's event is set, which the
// system does only as the operation completes.
void CALLBACK release_when_complete(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT)
{
    delete static_cast<OverlappedOperation*>(context);
    CloseThreadpoolWait(wait);
}

} // namespace

OverlappedOperation::OverlappedOperation()
{
    overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ++alive_count;
}

OverlappedOperation::~OverlappedOperation()
{
    if (overlapped_.hEvent)
        CloseHandle(overlapped_.hEvent);
    --alive_count;
}

void OverlappedOperation::abandon(std::unique_ptr<OverlappedOperation> operation)
{
    OverlappedOperation* pending = operation.release();
    PTP_WAIT wait = CreateThreadpoolWait(&release_when_complete, pending, nullptr);
    // Without a waiter the memory is kept for good: never freed is better
    // than freed while the system may still write into it.
    if (wait)
        SetThreadpoolWait(wait, pending->event(), nullptr);
}

int OverlappedOperation::alive()
{
    return alive_count.load();
}
