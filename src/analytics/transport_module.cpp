// SPDX-License-Identifier: MIT
// The transport module: posts through one QNetworkAccessManager on the
// application's thread. Loaded by the tracker at its first post (see
// transport_module.h); nothing else of the program links Qt Network.

#include "analytics/transport_module.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <type_traits>

namespace {

// The manager behind every post. It is made at the first post as a child of
// the QCoreApplication of the day and released by that application's post
// routine, early in its destructor while the event loop machinery still
// stands. Touched only on the application's thread.
QPointer<QNetworkAccessManager> shared_manager;

// The posts still under way end now: abort() reports each as finished, which
// tells the tracker, before the manager takes its replies with it.
void release_manager()
{
    QNetworkAccessManager* manager = shared_manager.data();
    shared_manager = nullptr;
    if (!manager)
        return;
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
        reply->abort();
    delete manager;
}

QNetworkAccessManager* network_manager()
{
    if (!shared_manager) {
        shared_manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Post routines run once and are then forgotten, so a later
        // application registers again along with its new manager.
        qAddPostRoutine(release_manager);
    }
    return shared_manager;
}

} // namespace

extern "C" Q_DECL_EXPORT int orvalis_transport_post(
    const char* url, const char* body, size_t body_size, int timeout_ms, orvalis_post_ended ended, void* context)
{
    if (!QCoreApplication::instance() || !url || !body || !ended)
        return 1;

    // The request names the service as the URL does: the Host header over
    // HTTP/1.1, :authority over HTTP/2, the TLS server name and the
    // certificate check all come from the URL's host.
    QNetworkRequest request(QUrl(QString::fromUtf8(url)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(timeout_ms);

    QNetworkReply* reply = network_manager()->post(request, QByteArray(body, qsizetype(body_size)));
    // Fire and forget: the outcome is never looked at; the reply is released
    // when it finishes, however it ends.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, ended, context] {
        reply->deleteLater();
        ended(context);
    });
    return 0;
}

static_assert(std::is_same_v<decltype(&orvalis_transport_post), orvalis_transport_post_function>,
    "the entry point has the type the tracker calls it with");
