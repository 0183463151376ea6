// SPDX-License-Identifier: MIT
#include "analytics/transport.h"

#include "analytics/transport_module.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLibrary>
#include <QTimer>

#include <chrono>

namespace transport {
namespace {

// Touched only on the application's thread.
int in_flight = 0;
QEventLoop* waiting = nullptr;

void post_ended(void*)
{
    --in_flight;
    if (in_flight == 0 && waiting)
        waiting->quit();
}

// Resolved once per process, at the first post. The library stays loaded to
// the end of the process (QLibrary unloads only when asked to): its manager
// and replies live on after this call.
orvalis_transport_post_function module_entry()
{
    static const auto entry
        = reinterpret_cast<orvalis_transport_post_function>(QLibrary(module_path()).resolve(ORVALIS_TRANSPORT_POST));
    return entry;
}

} // namespace

QString module_path()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" ORVALIS_TRANSPORT_FILE);
}

void post(const QString& url, const QByteArray& body)
{
    if (!QCoreApplication::instance())
        return;
    const orvalis_transport_post_function entry = module_entry();
    if (!entry)
        return;
    ++in_flight;
    if (entry(
            url.toUtf8().constData(), body.constData(), size_t(body.size()), TRANSFER_TIMEOUT_MS, &post_ended, nullptr)
        != 0)
        --in_flight;
}

int posts_in_flight()
{
    return in_flight;
}

bool wait_for_posts(QDeadlineTimer deadline)
{
    if (in_flight == 0 || deadline.hasExpired() || !QCoreApplication::instance())
        return in_flight == 0;
    QEventLoop loop;
    QTimer expiry;
    expiry.setSingleShot(true);
    expiry.setTimerType(Qt::PreciseTimer);
    QObject::connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
    expiry.start(std::chrono::milliseconds(deadline.remainingTime()));
    waiting = &loop;
    loop.exec();
    waiting = nullptr;
    return in_flight == 0;
}

} // namespace transport
