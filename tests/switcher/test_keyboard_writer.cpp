// SPDX-License-Identifier: MIT
// How the switcher reaches the keyboard: handed to an open Orvalis window
// over its local socket (a stand-in server here answers as the window
// would), or written directly to the simulator when no window is open; and
// what the switcher says where the desktop does not tell which program is
// in front.

#include "app/profile_handover.h"
#include "support/config_fixtures.h"
#include "support/devsim_process.h"
#include "support/test_support.h"
#include "switcher/foreground_watcher.h"
#include "switcher/keyboard_writer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(WriteOutcome::Kind)

using Kind = WriteOutcome::Kind;

namespace {

const KeyboardConfig video = test_support::make_config({"SPACE", "LEFT", "RIGHT", "F"}, 1);

// The window's end of the hand-over: takes one request and answers with
// `answer`'s pieces, then hangs up.
class StandInWindow : public QObject {
public:
    explicit StandInWindow(const QList<QByteArray>& answer)
    {
        QLocalServer::removeServer(profile_handover::server_name());
        listening = server.listen(profile_handover::server_name());
        connect(&server, &QLocalServer::newConnection, this, [this, answer] {
            QLocalSocket* client = server.nextPendingConnection();
            connect(client, &QLocalSocket::readyRead, this, [this, client, answer] {
                request += client->readAll();
                if (!request.endsWith('\n'))
                    return;
                for (const QByteArray& piece : answer) {
                    client->write(piece);
                    client->flush();
                    QTest::qWait(20);
                }
                client->disconnectFromServer();
            });
        });
    }

    bool listening = false;
    QByteArray request;
    QLocalServer server;
};

WriteOutcome write_and_wait(KeyboardWriter& writer, const QString& profile, const KeyboardConfig& config)
{
    QSignalSpy finished(&writer, &KeyboardWriter::finished);
    writer.write(profile, config);
    // Never from inside the call.
    if (!finished.isEmpty())
        return {Kind::Failed, QStringLiteral("<finished inside write()>"), false};
    if (!finished.wait(KeyboardWriter::HANDOVER_ANSWER_MS + 2000))
        return {Kind::Failed, QStringLiteral("<no outcome>"), false};
    QTest::qWait(50);
    if (finished.size() != 1)
        return {Kind::Failed, QStringLiteral("<%1 outcomes>").arg(finished.size()), false};
    return finished.first().first().value<WriteOutcome>();
}

} // namespace

Q_DECLARE_METATYPE(WriteOutcome)

class TestKeyboardWriter : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::IsolatedSettings> settings;
    QTemporaryDir sockets;

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<WriteOutcome>();
        settings = std::make_unique<test_support::IsolatedSettings>();
        // The hand-over socket lives in the runtime folder (or the temporary
        // one): one of the test's own keeps any window of another test out
        // of its way.
        qputenv("TMPDIR", sockets.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", sockets.path().toUtf8());
        qunsetenv("SWAYSOCK");
    }

    void handed_to_an_open_window_data()
    {
        QTest::addColumn<QList<QByteArray>>("answer");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unchanged");

        QTest::newRow("applied") << QList<QByteArray>{"APPLIED\n"} << Kind::Written << "" << false;
        QTest::newRow("applied, in two pieces") << QList<QByteArray>{"APP", "LIED\n"} << Kind::Written << "" << false;
        QTest::newRow("waiting for unsaved changes") << QList<QByteArray>{"WAITING the window has unsaved changes\n"}
                                                     << Kind::Waiting << "the window has unsaved changes" << true;
        QTest::newRow("failed") << QList<QByteArray>{"FAILED no acknowledgement from the keyboard\n"} << Kind::Failed
                                << "no acknowledgement from the keyboard" << false;
        QTest::newRow("an answer it does not know")
            << QList<QByteArray>{"DONE\n"} << Kind::Failed << "the Orvalis window's answer was not understood" << false;
        QTest::newRow("hung up without an answer")
            << QList<QByteArray>{} << Kind::Failed << "the Orvalis window closed before it answered" << false;
    }

    // With a window open, nothing goes to the keyboard from here.
    void handed_to_an_open_window()
    {
        QFETCH(QList<QByteArray>, answer);
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        QFETCH(bool, unchanged);

        DevsimProcess keyboard;
        QVERIFY(keyboard.started());
        StandInWindow window(answer);
        QVERIFY(window.listening);
        KeyboardWriter writer(keyboard.port_path());
        const WriteOutcome outcome = write_and_wait(writer, QStringLiteral("Vidéo & more"), video);
        QCOMPARE(window.request, profile_handover::request_line(QStringLiteral("Vidéo & more")));
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.text, text);
        QCOMPARE(outcome.keyboard_unchanged, unchanged);
        QCOMPARE(keyboard.received(), QStringList());

        QString problem;
        QCOMPARE(writer.read_keyboard(problem), std::nullopt);
        QCOMPARE(problem, QStringLiteral("the Orvalis window holds the keyboard"));
    }

    void written_directly_without_a_window()
    {
        DevsimProcess keyboard(
            {QStringLiteral("--config"), QStringLiteral("Button1|A;Button2|;Button3|;Button4|;SCROLL_DIR=-1")});
        QVERIFY(keyboard.started());
        KeyboardWriter writer(keyboard.port_path());
        QString problem;
        QCOMPARE(writer.read_keyboard(problem), std::optional(test_support::make_config({"A"}, -1)));
        const WriteOutcome outcome = write_and_wait(writer, QStringLiteral("Video"), video);
        QCOMPARE(outcome.kind, Kind::Written);
        QCOMPARE(keyboard.received(),
            (QStringList{"GET_CONFIG", "SET_CONFIG Button1|SPACE;Button2|LEFT;Button3|RIGHT;Button4|F;SCROLL_DIR=1"}));
        // The port is closed again: another program can open it at once.
        QSerialPort other(keyboard.port_path());
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    }

    void no_keyboard_and_no_acknowledgement_data()
    {
        QTest::addColumn<QStringList>("simulator"); // empty: no keyboard at all
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("no keyboard") << QStringList{} << true;
        QTest::newRow("no acknowledgement") << QStringList{"--silent"} << false;
    }

    void no_keyboard_and_no_acknowledgement()
    {
        QFETCH(QStringList, simulator);
        QFETCH(bool, unchanged);
        std::unique_ptr<DevsimProcess> keyboard;
        QString port = sockets.filePath(QStringLiteral("no-keyboard"));
        if (!simulator.isEmpty()) {
            keyboard = std::make_unique<DevsimProcess>(simulator);
            QVERIFY(keyboard->started());
            port = keyboard->port_path();
        }
        KeyboardWriter writer(port);
        const WriteOutcome outcome = write_and_wait(writer, QStringLiteral("Video"), video);
        QCOMPARE(outcome.kind, Kind::Failed);
        QVERIFY(!outcome.text.isEmpty());
        QCOMPARE(outcome.keyboard_unchanged, unchanged);
    }

    void a_desktop_that_does_not_tell()
    {
        // Offscreen, with no sway socket in the runtime folder.
        ForegroundWatcher watcher;
        QVERIFY(!watcher.is_watching());
        QCOMPARE(watcher.source_name(), QString());
        QCOMPARE(watcher.problem(), QStringLiteral("This desktop does not tell which program is in front"));
    }
};

QTEST_MAIN(TestKeyboardWriter)
#include "test_keyboard_writer.moc"
