// SPDX-License-Identifier: MIT
// Every post names the service's host, whichever protocol the service
// negotiates: over HTTP/2 (the real service offers h2 and http/1.1 through
// ALPN) in :authority, over HTTP/1.1 in Host, and in the TLS server name; the
// certificate is checked against it, and Content-Type is the one header the
// tracker sets. The service is tls_collector.py, which records every request
// as it arrived.

#include "analytics/tracker.h"
#include "support/build_paths.h"
#include "support/test_platform.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

namespace {

const QString ID = QStringLiteral("G-HOST000001");
const QString SECRET = QStringLiteral("host-secret-42");

QString tls_file(const char* name)
{
    return test_support::source_path("tests/reliability/tls/") + QLatin1String(name);
}

// tls_collector.py, running for as long as this object lives; or, where
// ORVALIS_TLS_COLLECTOR names the output file of one already running (a
// Windows test under Wine cannot read a Linux program's output, so
// tests/windows/run starts it), that one, offering HTTP/1.1 only.
class Collector {
public:
    explicit Collector(const QString& protocols)
    {
        const QString running = qEnvironmentVariable("ORVALIS_TLS_COLLECTOR");
        if (!running.isEmpty()) {
            output_.setFileName(running);
            if (output_.open(QIODevice::ReadOnly)) {
                port_ = output_.readLine().trimmed().toUShort();
                output_.readAll(); // what earlier tests made it record
            }
            return;
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(ORVALIS_SYSTEM_PYTHON),
            {test_support::source_path("tests/analytics/tls_collector.py"), tls_file("trusted.pem"),
                tls_file("server.key"), protocols, tls_file("ca.pem")});
        if (!process_.waitForStarted(5000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) { }
        port_ = process_.readLine().trimmed().toUShort();
    }
    ~Collector()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    quint16 port() const { return port_; }
    bool started_here() const { return !output_.isOpen(); }

    // The requests recorded so far.
    const QList<QJsonObject>& records()
    {
        QIODevice& source = started_here() ? static_cast<QIODevice&>(process_) : output_;
        pending_ += source.readAll();
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(end).trimmed();
            pending_.remove(0, end + 1);
            if (!line.isEmpty())
                records_.append(QJsonDocument::fromJson(line).object());
        }
        return records_;
    }

private:
    QProcess process_;
    QFile output_;
    QByteArray pending_;
    quint16 port_ = 0;
    QList<QJsonObject> records_;
};

// The values of every header of that name (case-insensitive), in order.
QStringList header_values(const QJsonObject& record, const QString& name)
{
    QStringList values;
    for (const QJsonValue& header : record.value(QStringLiteral("headers")).toArray()) {
        if (header[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            values.append(header[1].toString());
    }
    return values;
}

} // namespace

class TestTrackerHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        // The test authority is trusted on top of the system's.
        const QList<QSslCertificate> authority = QSslCertificate::fromPath(tls_file("ca.pem"));
        QCOMPARE(authority.size(), 1);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(authority);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    void every_post_names_the_service_host_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("negotiated");
        QTest::newRow("HTTP/2 and HTTP/1.1 offered") << QStringLiteral("h2,http/1.1") << QStringLiteral("h2");
        QTest::newRow("HTTP/1.1 only") << QStringLiteral("http/1.1") << QStringLiteral("http/1.1");
    }

    void every_post_names_the_service_host()
    {
        QFETCH(QString, offered);
        QFETCH(QString, negotiated);
        if (negotiated == QLatin1String("h2") && !test_support::tls_negotiates_alpn())
            QSKIP("This system's TLS does not negotiate the protocol (Wine's Schannel): every post goes over HTTP/1.1");

        Collector collector(offered);
        QVERIFY(collector.port() != 0);
        if (!collector.started_here() && offered != QLatin1String("http/1.1"))
            QSKIP("The collector that was started for this test offers HTTP/1.1 only");
        const QString authority = QStringLiteral("localhost:%1").arg(collector.port());
        AnalyticsTracker tracker(ID, SECRET, QUrl(QStringLiteral("https://%1/mp/collect").arg(authority)));
        tracker.enable_tracking();
        tracker.track_app_start();
        tracker.track_app_close();
        QTRY_COMPARE_WITH_TIMEOUT(collector.records().size(), 2, 10000);

        // What Qt adds to every request of its own accord; the tracker adds
        // Content-Type and nothing else.
        const QStringList qt_headers{QStringLiteral("host"), QStringLiteral("content-length"),
            QStringLiteral("connection"), QStringLiteral("accept-encoding"), QStringLiteral("accept-language"),
            QStringLiteral("user-agent")};
        for (const QJsonObject& record : collector.records()) {
            const QByteArray seen = QJsonDocument(record).toJson(QJsonDocument::Compact);
            // Without ALPN nothing is negotiated, and HTTP/1.1 is spoken.
            QCOMPARE(record.value(QStringLiteral("alpn")).toString(),
                test_support::tls_negotiates_alpn() ? negotiated : QString());
            QCOMPARE(record.value(QStringLiteral("server_name")).toString(), QStringLiteral("localhost"));
            QCOMPARE(record.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
            QCOMPARE(record.value(QStringLiteral("path")).toString(),
                QStringLiteral("/mp/collect?measurement_id=%1&api_secret=%2").arg(ID, SECRET));
            if (negotiated == QLatin1String("h2")) {
                QCOMPARE(header_values(record, QStringLiteral(":authority")), QStringList{authority});
                QVERIFY2(header_values(record, QStringLiteral("host")).isEmpty(), seen.constData());
            } else {
                QCOMPARE(header_values(record, QStringLiteral("host")), QStringList{authority});
            }
            QCOMPARE(header_values(record, QStringLiteral("content-type")), QStringList{"application/json"});
            for (const QJsonValue& header : record.value(QStringLiteral("headers")).toArray()) {
                const QString name = header[0].toString().toLower();
                QVERIFY2(name.startsWith(u':') || name == QLatin1String("content-type") || qt_headers.contains(name),
                    seen.constData());
                QVERIFY2(!header[1].toString().contains(QLatin1String("127.0.0.1")), seen.constData());
            }
            QVERIFY(record.value(QStringLiteral("body")).toString().contains(tracker.client_id));
        }
    }
};

QTEST_GUILESS_MAIN(TestTrackerHost)
#include "test_tracker_host.moc"
