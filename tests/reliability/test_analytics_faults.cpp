// SPDX-License-Identifier: MIT
// The analytics endpoint failing over HTTPS, seen from a real configuration
// window: an address that refuses, a server that accepts and never starts
// TLS, one that never answers the request, one that answers 500, and
// certificates that do not verify (signed by themselves, for another host,
// expired), under TLS 1.3 and TLS 1.2. For each, both tracking calls (the
// start, and the close of the window) return at once, the client gives up
// the way it should, and nothing reaches the user: no message box, no change
// of the status line, not one byte on standard output or standard error.
// With a bad certificate, the request never leaves the client: the endpoint
// completes no handshake and decrypts nothing, and the bytes on the wire
// hold neither the request nor any application data.
//
// A certificate from the test authority, which the test trusts, is the
// control: the same endpoint then receives both events.
//
// The client's view comes from the tracker's network manager (made by the
// transport module at the first post, as a child of the application): every
// reply that finishes and every TLS error it reports are recorded.

#include "analytics/tracker.h"
#include "gui/keyboard_window.h"
#include "support/build_paths.h"
#include "support/test_support.h"
#include "tls_endpoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

using reliability::RecordingRelay;
using reliability::TlsEndpoint;

namespace {

const QString ID = QStringLiteral("G-FAULTS0001");
const QString SECRET = QStringLiteral("fault-secret-7f3a");
constexpr qint64 CALL_LIMIT_MS = 500; // "at once", with room for a loaded machine

QString tls_file(const char* name)
{
    return test_support::source_path("tests/reliability/tls/") + QLatin1String(name);
}

// Everything the process writes to its standard output and standard error,
// at the level of the file descriptors, while it lives. What was captured and
// not taken is written out at the end, so a failing check inside stays visible.
class OutputCapture {
public:
    OutputCapture()
    {
        if (!file_.open())
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = ::dup(STDOUT_FILENO);
        saved_err_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~OutputCapture()
    {
        const QByteArray rest = take();
        if (!rest.isEmpty())
            std::fwrite(rest.constData(), 1, size_t(rest.size()), stdout);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    bool active() const { return saved_out_ >= 0; }

    // Ends the capture and returns what was written.
    QByteArray take()
    {
        if (saved_out_ < 0)
            return {};
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::dup2(saved_err_, STDERR_FILENO);
        ::close(saved_out_);
        ::close(saved_err_);
        saved_out_ = saved_err_ = -1;
        file_.seek(0);
        return file_.readAll();
    }

private:
    QTemporaryFile file_;
    int saved_out_ = -1;
    int saved_err_ = -1;
};

// What the client saw of each post.
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int http_status = 0;
    qint64 after_ms = 0; // from the start of the case
};

enum class Fault {
    Refused,
    NeverHandshakes,
    NeverAnswers,
    ServerError,
    SelfSigned,
    SelfSignedTls12,
    OtherHost,
    Expired,
    Trusted,
    NameOnly, // a trusted certificate for "localhost", without the address
};

bool is_hang(Fault fault)
{
    return fault == Fault::NeverHandshakes || fault == Fault::NeverAnswers;
}

QString describe(const QList<reliability::TlsRecord>& records)
{
    QStringList parts;
    for (const auto& record : records)
        parts.append(QStringLiteral("%1/%2").arg(record.type).arg(record.length));
    return parts.join(u' ');
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestAnalyticsFaults : public QObject {
    Q_OBJECT

    test_support::IsolatedSettings settings_;
    QSslKey key_;
    QList<Outcome> outcomes_;
    QList<QSslError::SslError> ssl_errors_;
    QElapsedTimer case_clock_;
    QPointer<QNetworkAccessManager> observed_;

    // Hooks onto the tracker's manager once it exists.
    bool observe_manager()
    {
        if (observed_)
            return true;
        const auto managers
            = QCoreApplication::instance()->findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly);
        if (managers.size() != 1)
            return false;
        observed_ = managers.first();
        connect(observed_, &QNetworkAccessManager::finished, this, [this](QNetworkReply* reply) {
            outcomes_.append({reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                case_clock_.elapsed()});
        });
        connect(
            observed_, &QNetworkAccessManager::sslErrors, this, [this](QNetworkReply*, const QList<QSslError>& errors) {
                for (const QSslError& error : errors)
                    ssl_errors_.append(error.error());
            });
        return true;
    }

    QSslCertificate certificate(const char* name)
    {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(tls_file(name));
        return certificates.value(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        test_support::hide_system_ports();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QVERIFY(QSslSocket::supportsSsl());

        QFile key_file(tls_file("server.key"));
        QVERIFY(key_file.open(QIODevice::ReadOnly));
        key_ = QSslKey(key_file.readAll(), QSsl::Ec);
        QVERIFY(!key_.isNull());

        // The test authority is trusted on top of the system's.
        const QList<QSslCertificate> authority = QSslCertificate::fromPath(tls_file("ca.pem"));
        QCOMPARE(authority.size(), 1);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(authority);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    void failing_endpoint_stays_out_of_sight_data()
    {
        const QString IP = QStringLiteral("127.0.0.1");
        const QString NAME = QStringLiteral("localhost");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("expected_error"); // QNetworkReply::NetworkError, -1: any error
        QTest::addColumn<int>("expected_tls_error"); // QSslError::SslError, or -1
        QTest::addColumn<QString>("host"); // as the endpoint's address names it

        QTest::newRow("connection refused") << Fault::Refused << int(QNetworkReply::ConnectionRefusedError) << -1 << IP;
        QTest::newRow("accepts, never starts TLS") << Fault::NeverHandshakes << -1 << -1 << IP;
        QTest::newRow("never answers the request") << Fault::NeverAnswers << -1 << -1 << IP;
        QTest::newRow("answers 500") << Fault::ServerError << int(QNetworkReply::InternalServerError) << -1 << IP;
        QTest::newRow("self-signed certificate") << Fault::SelfSigned << int(QNetworkReply::SslHandshakeFailedError)
                                                 << int(QSslError::SelfSignedCertificate) << IP;
        QTest::newRow("self-signed certificate, TLS 1.2")
            << Fault::SelfSignedTls12 << int(QNetworkReply::SslHandshakeFailedError)
            << int(QSslError::SelfSignedCertificate) << IP;
        QTest::newRow("certificate for another host") << Fault::OtherHost << int(QNetworkReply::SslHandshakeFailedError)
                                                      << int(QSslError::HostNameMismatch) << IP;
        QTest::newRow("expired certificate") << Fault::Expired << int(QNetworkReply::SslHandshakeFailedError)
                                             << int(QSslError::CertificateExpired) << IP;
        QTest::newRow("trusted certificate (control)") << Fault::Trusted << int(QNetworkReply::NoError) << -1 << IP;
        // By name: the certificate is checked against the name the URL gives.
        QTest::newRow("certificate for another host, by name")
            << Fault::OtherHost << int(QNetworkReply::SslHandshakeFailedError) << int(QSslError::HostNameMismatch)
            << NAME;
        QTest::newRow("certificate for the name only, by name")
            << Fault::NameOnly << int(QNetworkReply::NoError) << -1 << NAME;
        QTest::newRow("certificate for the name only, by address")
            << Fault::NameOnly << int(QNetworkReply::SslHandshakeFailedError) << int(QSslError::HostNameMismatch) << IP;
    }

    void failing_endpoint_stays_out_of_sight()
    {
        QFETCH(Fault, fault);
        QFETCH(int, expected_error);
        QFETCH(int, expected_tls_error);
        QFETCH(QString, host);

        // The endpoint, behind a relay that records the wire.
        std::unique_ptr<TlsEndpoint> endpoint;
        std::unique_ptr<RecordingRelay> relay;
        quint16 port = 0;
        // A port bound and not listening refuses connections, and no other
        // program can take it meanwhile.
        QTcpSocket refusing;
        if (fault == Fault::Refused) {
            QVERIFY(refusing.bind(QHostAddress::LocalHost, 0));
            port = refusing.localPort();
        } else {
            const char* certificate_file = "trusted.pem";
            if (fault == Fault::SelfSigned || fault == Fault::SelfSignedTls12)
                certificate_file = "self-signed.pem";
            else if (fault == Fault::OtherHost)
                certificate_file = "other-host.pem";
            else if (fault == Fault::Expired)
                certificate_file = "expired.pem";
            else if (fault == Fault::NameOnly)
                certificate_file = "name-only.pem";
            const QSslCertificate presented = certificate(certificate_file);
            QVERIFY(!presented.isNull());

            TlsEndpoint::Behaviour behaviour = TlsEndpoint::Behaviour::NoContent;
            if (fault == Fault::NeverHandshakes)
                behaviour = TlsEndpoint::Behaviour::NeverHandshake;
            else if (fault == Fault::NeverAnswers)
                behaviour = TlsEndpoint::Behaviour::NeverAnswer;
            else if (fault == Fault::ServerError)
                behaviour = TlsEndpoint::Behaviour::ServerError;
            endpoint = std::make_unique<TlsEndpoint>(
                behaviour, presented, key_, fault == Fault::SelfSignedTls12 ? QSsl::TlsV1_2 : QSsl::TlsV1_2OrLater);
            QVERIFY(endpoint->listen_locally());
            relay = std::make_unique<RecordingRelay>(endpoint->serverPort());
            QVERIFY(relay->listen_locally());
            port = relay->serverPort();
        }
        const QUrl url(QStringLiteral("https://%1:%2/mp/collect").arg(host).arg(port));

        outcomes_.clear();
        ssl_errors_.clear();
        case_clock_.start();
        test_support::BoxRecorder boxes;
        AnalyticsTracker tracker(ID, SECRET, url);
        QByteArray output;
        qint64 start_call_ms = 0;
        qint64 close_call_ms = 0;
        QString status_before;
        QString status_after;
        // Shown before the capture starts: the offscreen platform has a word
        // of its own to say about every window shown.
        auto window = std::make_unique<OrvalisWindow>(&tracker);
        window->show();
        status_before = test_support::status_line(*window)->text();
        {
            OutputCapture capture;
            QVERIFY(capture.active());

            tracker.enable_tracking();
            QElapsedTimer call;
            call.start();
            tracker.track_app_start();
            start_call_ms = call.elapsed();
            QVERIFY(observe_manager());

            // The fault is under way before the window closes.
            if (fault == Fault::NeverAnswers)
                QTRY_COMPARE_WITH_TIMEOUT(endpoint->request_bodies().size(), 1, 5000);
            else if (fault == Fault::NeverHandshakes)
                QTRY_COMPARE_WITH_TIMEOUT(endpoint->connections(), 1, 5000);
            else
                QTRY_COMPARE_WITH_TIMEOUT(outcomes_.size(), 1, 5000);

            call.restart();
            window->close();
            close_call_ms = call.elapsed();
            status_after = test_support::status_line(*window)->text();
            QTRY_COMPARE_WITH_TIMEOUT(outcomes_.size(), 2, 10000);
            QTest::qWait(200); // anything said late would still be caught
            window.reset();
            output = capture.take();
        }

        qInfo("calls took %lld and %lld ms; replies ended with errors %d, %d after %lld, %lld ms", start_call_ms,
            close_call_ms, int(outcomes_.value(0).error), int(outcomes_.value(1).error), outcomes_.value(0).after_ms,
            outcomes_.value(1).after_ms);

        // Nothing reached the user, and the calls did not wait for the network.
        QVERIFY2(output.isEmpty(), output.constData());
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(status_after, status_before);
        QVERIFY2(start_call_ms < CALL_LIMIT_MS, qPrintable(QString::number(start_call_ms)));
        QVERIFY2(close_call_ms < CALL_LIMIT_MS, qPrintable(QString::number(close_call_ms)));

        // The client gave up on each post the way the fault calls for.
        QCOMPARE(outcomes_.size(), 2);
        for (const Outcome& outcome : std::as_const(outcomes_)) {
            if (expected_error >= 0)
                QCOMPARE(int(outcome.error), expected_error);
            else
                QVERIFY(outcome.error != QNetworkReply::NoError);
        }
        if (fault == Fault::ServerError)
            QCOMPARE(outcomes_[0].http_status, 500);
        if (is_hang(fault)) {
            // The five-second transfer time-out ends a post that gets nowhere.
            QVERIFY2(outcomes_[0].after_ms >= 4500 && outcomes_[0].after_ms < 8000,
                qPrintable(QString::number(outcomes_[0].after_ms)));
        }
        if (expected_tls_error >= 0) {
            QVERIFY2(ssl_errors_.contains(QSslError::SslError(expected_tls_error)),
                qPrintable(QStringLiteral("TLS errors seen: %1").arg(ssl_errors_.size())));
        } else {
            QVERIFY(ssl_errors_.isEmpty());
        }

        if (expected_error == int(QNetworkReply::NoError) || fault == Fault::ServerError
            || fault == Fault::NeverAnswers) {
            // The request went through the encrypted channel, and only there.
            QVERIFY(endpoint->handshakes_completed() >= 1);
            QCOMPARE(endpoint->request_bodies().size(), 2);
            QVERIFY(endpoint->request_bodies().at(0).contains(tracker.client_id.toLatin1()));
            // On the wire it is a long application-data record, which is what
            // the checks of the bad certificates below look for.
            bool request_record_seen = false;
            for (const QByteArray& stream : relay->from_clients()) {
                QVERIFY(!stream.contains(tracker.client_id.toLatin1()) && !stream.contains(SECRET.toLatin1()));
                for (const auto& record : reliability::tls_records(stream))
                    request_record_seen = request_record_seen || (record.type == 23 && record.length > 64);
            }
            QVERIFY(request_record_seen);
        }

        if (expected_tls_error >= 0) {
            // The endpoint never had a byte of the request, decrypted or not.
            // Qt checks the certificate once the handshake is through on its
            // side and then drops the connection: under TLS 1.3 the client's
            // last flight never leaves, so the endpoint's handshake fails;
            // under TLS 1.2 the client's Finished has gone before its check,
            // so the endpoint sees a handshake complete, and then nothing.
            if (fault != Fault::SelfSignedTls12) {
                QCOMPARE(endpoint->handshakes_completed(), 0);
                QVERIFY(!endpoint->handshake_errors().isEmpty());
            }
            QVERIFY2(endpoint->decrypted().isEmpty(), endpoint->decrypted().constData());
            QVERIFY(endpoint->request_bodies().isEmpty());
            QVERIFY(!relay->from_clients().isEmpty());
            for (const QByteArray& stream : relay->from_clients()) {
                QVERIFY(!stream.contains(SECRET.toLatin1()));
                QVERIFY(!stream.contains(tracker.client_id.toLatin1()));
                QVERIFY(!stream.contains("POST"));
                QVERIFY(!stream.contains("collect"));
                const QList<reliability::TlsRecord> records = reliability::tls_records(stream);
                const QString seen = describe(records);
                qInfo("client records (type/length): %s", qPrintable(seen));
                QVERIFY2(!records.isEmpty() && records.first().type == 22, qPrintable(seen));
                for (const auto& record : records) {
                    if (fault == Fault::SelfSignedTls12) {
                        // TLS 1.2 marks every record with its true type: the
                        // handshake, the change of cipher, alerts; application
                        // data (23) would be the request.
                        QVERIFY2(record.type == 22 || record.type == 20 || record.type == 21, qPrintable(seen));
                    } else {
                        // Under TLS 1.3 the alert goes encrypted, as a short
                        // record; a request would need hundreds of bytes.
                        QVERIFY2(record.type != 23 || record.length <= 64, qPrintable(seen));
                    }
                }
            }
        }
    }
};

QTEST_MAIN(TestAnalyticsFaults)
#include "test_analytics_faults.moc"
