// SPDX-License-Identifier: MIT
#include "device/serial_connection_thread.h"

#include "device/port_diagnosis.h"
#include "device/port_findings.h"

#include <QScopeGuard>

#include <atomic>

namespace {

std::atomic<SerialConnectionThread::BeforeOpenHook> before_open_hook{nullptr};
std::atomic<int> attempts{0};

} // namespace

SerialConnectionThread::SerialConnectionThread(const QString& port_name)
    : QThread(nullptr)
    , port_name(port_name)
    , home_thread_(QThread::currentThread())
{
    qRegisterMetaType<ConnectionResult>();
}

void SerialConnectionThread::set_before_open_hook(BeforeOpenHook hook)
{
    before_open_hook = hook;
}

int SerialConnectionThread::attempts_under_way()
{
    return attempts;
}

void SerialConnectionThread::run()
{
    ++attempts;
    const auto done = qScopeGuard([] { --attempts; });
    if (const BeforeOpenHook hook = before_open_hook)
        hook();
    ConnectionResult result = open_device_port(port_name);
    // From here on the port belongs to the thread that started the worker.
    if (result.port)
        result.port->moveToThread(home_thread_);
    // Why it would not open, worked out here, off the window's thread: it
    // reads the process table and the group database.
    if (!result.success()) {
        result.findings = port_diagnosis::diagnose(port_name, result.open_failure);
        result.diagnosis = port_findings::render(port_name, result.findings);
    }
    Q_EMIT connection_result(result);
}
