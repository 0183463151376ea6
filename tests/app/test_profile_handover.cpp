// SPDX-License-Identifier: MIT
// The profile hand-over: its lines read and written, and the window's server
// answering real QLocalSocket clients: one request, one reply; garbage and
// over-long requests dropped unanswered; one server per name; a socket left
// behind by a program that has gone taken over.

#include "app/profile_handover.h"
#include "app/profile_handover_server.h"

#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using profile_handover::Answer;
using profile_handover::Reply;

// Checks the hand-over in two layers: the functions that read and write request and reply lines,
// through data tables, and then a ProfileHandoverServer listening on a socket in a temporary
// folder. ask() plays the client there. Server and client are made in the same thread, so the
// server gets its turn when ask() or a test runs the event loop. The server's callback notes the
// profiles it is given in asked_, which is emptied before each test; a test therefore sees both
// what the client got back and whether a request reached the program at all.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// What a client got back: the bytes, and whether the server ended the
// connection.
struct Exchange {
    // Empty when the request was dropped, but also when the connection failed or the server hung;
    // ended tells these apart.
    QByteArray reply;
    bool ended = false;
};

// Connects to `name`, sends `bytes` (in pieces, to show a request may come
// in parts) and waits for the server to end the connection.
Exchange ask(const QString& name, const QList<QByteArray>& pieces, int timeout_ms = 3000)
{
    QLocalSocket client;
    client.connectToServer(name);
    Exchange result;
    // A failed connection gives back the untouched result: no reply, and ended still false.
    if (!client.waitForConnected(1000))
        return result;
    for (const QByteArray& piece : pieces) {
        client.write(piece);
        // Pushes this piece out now; the wait after it lets the server read it before the next one
        // is written, so the pieces do not merge into one read.
        client.flush();
        QTest::qWait(10);
    }
    QDeadlineTimer deadline(timeout_ms);
    // The deadline bounds a server that neither answers nor hangs up; ended is then false.
    while (client.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        result.reply += client.readAll();
    }
    // If the server hung up during the waits above, the loop never ran and this read collects the
    // whole reply.
    result.reply += client.readAll();
    result.ended = client.state() == QLocalSocket::UnconnectedState;
    return result;
}

} // namespace

namespace QTest {
// Lets a failed comparison of two replies print them as their wire lines. Qt Test frees the text
// with delete[], so it has to come from qstrdup.
template <> char* toString(const Reply& reply)
{
    return qstrdup(profile_handover::reply_line(reply).constData());
}
} // namespace QTest

class TestProfileHandover : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The names passed to the callbacks of all servers of the running test, in the order they
    // came.
    QStringList asked_;

    // A full path, so on Unix the socket is a file in dir_ and does not meet the one a running
    // window listens on.
    QString name(const QString& file = QStringLiteral("handover")) const { return dir_.filePath(file); }

    // Makes a server that gives the same reply to any request; it does not listen yet. The reply
    // is captured by value because callers pass temporaries, while the test object is captured by
    // pointer and must outlive the server.
    std::unique_ptr<ProfileHandoverServer> make_server(const Reply& reply)
    {
        return std::make_unique<ProfileHandoverServer>([this, reply](const QString& profile) {
            asked_.append(profile);
            return reply;
        });
    }

private Q_SLOTS:
    // Qt Test calls this before each data row too, so no row sees the names asked for by the row
    // before.
    void init() { asked_.clear(); }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<std::optional<QString>>("profile");
        QTest::newRow("plain") << QByteArray("APPLY Work\n") << std::optional<QString>(QStringLiteral("Work"));
        QTest::newRow("blanks and unicode") << QStringLiteral("APPLY Vidéo 動画 \U0001F3AC\n").toUtf8()
                                            << std::optional<QString>(QStringLiteral("Vidéo 動画 \U0001F3AC"));
        // The parser takes a line without its end; whether a request is complete is for the server
        // to judge, as a_client_that_leaves_early_changes_nothing shows.
        QTest::newRow("without its line feed") << QByteArray("APPLY Work") << std::optional<QString>("Work");
        QTest::newRow("no name") << QByteArray("APPLY \n") << std::optional<QString>();
        QTest::newRow("no blank") << QByteArray("APPLYWork\n") << std::optional<QString>();
        QTest::newRow("lower case") << QByteArray("apply Work\n") << std::optional<QString>();
        QTest::newRow("another verb") << QByteArray("DELETE Work\n") << std::optional<QString>();
        QTest::newRow("carriage return") << QByteArray("APPLY Work\r\n") << std::optional<QString>();
        QTest::newRow("two lines") << QByteArray("APPLY a\nb\n") << std::optional<QString>();
        // The length is given because the constructor would otherwise stop at the NUL and leave
        // "APPLY a", a valid request.
        QTest::newRow("NUL byte") << QByteArray("APPLY a\0b\n", 10) << std::optional<QString>();
        QTest::newRow("invalid UTF-8") << QByteArray("APPLY \xff\xfe\n") << std::optional<QString>();
        // With the verb, the blank and the line feed the line is 7 bytes over the limit.
        QTest::newRow("too long") << "APPLY " + QByteArray(profile_handover::MAX_REQUEST_SIZE, 'x') + "\n"
                                  << std::optional<QString>();
    }

    void requests()
    {
        QFETCH(QByteArray, line);
        QFETCH(std::optional<QString>, profile);
        QCOMPARE(profile_handover::parse_request(line), profile);
        // request_line ends its line with a line feed, so a row without one, such as "APPLY Work",
        // cannot come back byte for byte.
        if (profile && line.endsWith('\n'))
            QCOMPARE(profile_handover::request_line(*profile), line);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<std::optional<Reply>>("reply");
        QTest::newRow("applied") << QByteArray("APPLIED\n") << std::optional(Reply{Answer::Applied, {}});
        QTest::newRow("waiting") << QByteArray("WAITING the window has unsaved changes\n")
                                 << std::optional(Reply{Answer::Waiting, "the window has unsaved changes"});
        QTest::newRow("failed, unicode") << QStringLiteral("FAILED no profile named 'Café'\n").toUtf8()
                                         << std::optional(
                                                Reply{Answer::Failed, QStringLiteral("no profile named 'Café'")});
        // An applied reply carries no reason, so text after the word makes the line invalid
        // instead of being ignored.
        QTest::newRow("applied with a reason") << QByteArray("APPLIED yes\n") << std::optional<Reply>();
        QTest::newRow("unknown") << QByteArray("OK\n") << std::optional<Reply>();
        QTest::newRow("empty") << QByteArray("\n") << std::optional<Reply>();
        // 0xC3 opens a two-byte character, and a line feed cannot be its second byte.
        QTest::newRow("invalid UTF-8") << QByteArray("FAILED \xc3\n") << std::optional<Reply>();
    }

    void replies()
    {
        QFETCH(QByteArray, line);
        QFETCH(std::optional<Reply>, reply);
        QCOMPARE(profile_handover::parse_reply(line), reply);
        if (reply)
            QCOMPARE(profile_handover::reply_line(*reply), line);
    }

    void a_reason_stays_on_its_line()
    {
        // A line feed kept in the reason would end the reply early. Each line break becomes one
        // blank, the last one included, hence the blank before the final line feed.
        const QByteArray line = profile_handover::reply_line({Answer::Failed, QStringLiteral("no\nacknowledgement\r")});
        QCOMPARE(line, QByteArray("FAILED no acknowledgement \n"));
    }

    void the_name_is_the_users()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
        const QString in_runtime = profile_handover::server_name();
        qunsetenv("XDG_RUNTIME_DIR");
        const QString plain = profile_handover::server_name();
        // Done before the first check, because a failing check leaves the function at once.
        qputenv("XDG_RUNTIME_DIR", runtime);

        QVERIFY(plain.startsWith(QStringLiteral("orvalis-profile-handover-")));
        QVERIFY(plain.size() > QStringLiteral("orvalis-profile-handover-").size());
        // No slash and no blank: the name has to serve as a single file name under the runtime
        // folder.
        static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
        QVERIFY2(safe.match(plain).hasMatch(), qPrintable(plain));
#ifdef Q_OS_UNIX
        QCOMPARE(in_runtime, dir_.path() + u'/' + plain);
#else
        QCOMPARE(in_runtime, plain);
#endif
    }

    void each_request_gets_its_reply_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("applied") << Reply{Answer::Applied, {}};
        QTest::newRow("waiting") << Reply{Answer::Waiting, QStringLiteral("unsaved changes in the window")};
        QTest::newRow("failed") << Reply{Answer::Failed, QStringLiteral("no keyboard connected")};
    }

    void each_request_gets_its_reply()
    {
        QFETCH(Reply, reply);
        const auto server = make_server(reply);
        QVERIFY2(server->listen(name()), qPrintable(server->error()));
        QVERIFY(server->is_listening());
        // The cut falls inside the verb, so the server must gather input until the line feed
        // before it judges the request.
        const Exchange exchange = ask(name(), {"APP", "LY Vidéo\n"});
        QVERIFY(exchange.ended);
        QCOMPARE(profile_handover::parse_reply(exchange.reply), std::optional(reply));
        QCOMPARE(asked_, QStringList{QStringLiteral("Vidéo")});
        // And the next client alike.
        QCOMPARE(ask(name(), {profile_handover::request_line(QStringLiteral("Calls"))}).reply,
            profile_handover::reply_line(reply));
        // One entry per client shows that the callback ran once for each request. The extra
        // parentheses keep the macro from splitting at the comma inside the braces.
        QCOMPARE(asked_, (QStringList{QStringLiteral("Vidéo"), QStringLiteral("Calls")}));
    }

    void garbage_is_dropped_unanswered_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::newRow("another verb") << QList<QByteArray>{"HELLO\n"};
        // The length is needed here as well: the first byte is a NUL, and without it the array
        // would be empty.
        QTest::newRow("binary") << QList<QByteArray>{QByteArray("\x00\x01\x02\xff\n", 5)};
        // The first line alone would be valid; with a second one behind it neither is applied.
        QTest::newRow("a second line after the request") << QList<QByteArray>{"APPLY Work\nAPPLY Games\n"};
        QTest::newRow("no line feed within the limit")
            << QList<QByteArray>{"APPLY ", QByteArray(profile_handover::MAX_REQUEST_SIZE, 'x')};
        QTest::newRow("a megabyte") << QList<QByteArray>{QByteArray(1 << 20, 'A')};
    }

    void garbage_is_dropped_unanswered()
    {
        QFETCH(QList<QByteArray>, pieces);
        const auto server = make_server({Answer::Applied, {}});
        QVERIFY(server->listen(name()));
        const Exchange exchange = ask(name(), pieces);
        // Without this, a server that merely kept silent until the deadline would pass as one that
        // dropped the request.
        QVERIFY(exchange.ended);
        QCOMPARE(exchange.reply, QByteArray());
        QVERIFY(asked_.isEmpty());
        // The server goes on serving.
        QCOMPARE(ask(name(), {"APPLY Work\n"}).reply, QByteArray("APPLIED\n"));
    }

    void a_client_that_leaves_early_changes_nothing()
    {
        const auto server = make_server({Answer::Applied, {}});
        QVERIFY(server->listen(name()));
        {
            QLocalSocket client;
            client.connectToServer(name());
            QVERIFY(client.waitForConnected(1000));
            // parse_request would accept these bytes as the profile "Wo", so the server must not
            // parse what it holds when a client goes away before the line feed.
            client.write("APPLY Wo");
            client.flush();
            QTest::qWait(20);
        }
        QTest::qWait(50);
        QVERIFY(asked_.isEmpty());
        QCOMPARE(ask(name(), {"APPLY Work\n"}).reply, QByteArray("APPLIED\n"));
    }

    void a_flood_of_silent_clients_is_survived()
    {
        const auto server = make_server({Answer::Applied, {}});
        QVERIFY(server->listen(name()));
        {
            std::vector<std::unique_ptr<QLocalSocket>> flood;
            for (int i = 0; i < 40; ++i) {
                flood.push_back(std::make_unique<QLocalSocket>());
                // Whether a client gets in is not checked, as the server may turn some away. What
                // counts is that it still answers once they have gone.
                flood.back()->connectToServer(name());
            }
            QTest::qWait(100);
        }
        QTest::qWait(50);
        QCOMPARE(ask(name(), {"APPLY Work\n"}).reply, QByteArray("APPLIED\n"));
        QCOMPARE(asked_, QStringList{"Work"});
    }

    void one_server_per_name()
    {
        auto first = make_server({Answer::Applied, {}});
        QVERIFY(first->listen(name()));
        const auto second = make_server({Answer::Failed, QStringLiteral("second")});
        QVERIFY(!second->listen(name()));
        QVERIFY(!second->is_listening());
        QVERIFY2(second->error().startsWith(QStringLiteral("another Orvalis window takes the hand-over at ")),
            qPrintable(second->error()));
        QCOMPARE(ask(name(), {"APPLY Work\n"}).reply, QByteArray("APPLIED\n"));
        // Once the first has gone, the name is free again.
        first.reset();
        // The object whose first attempt failed can listen later; a failure does not use it up.
        QVERIFY2(second->listen(name()), qPrintable(second->error()));
        QCOMPARE(ask(name(), {"APPLY Work\n"}).reply, QByteArray("FAILED second\n"));
    }

#ifdef Q_OS_UNIX
    void a_socket_left_behind_is_taken_over()
    {
        // A program that ended without removing its socket.
        const QByteArray path = QFile::encodeName(name(QStringLiteral("stale")));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed, so the path copied in below without its terminator still ends in a NUL.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        // Binding creates the socket file and closing the descriptor does not remove it. Nobody
        // ever listens on it, which is the state a crashed program leaves.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(name(QStringLiteral("stale"))));

        const auto server = make_server({Answer::Applied, {}});
        QVERIFY2(server->listen(name(QStringLiteral("stale"))), qPrintable(server->error()));
        QCOMPARE(ask(name(QStringLiteral("stale")), {"APPLY Work\n"}).reply, QByteArray("APPLIED\n"));
    }

    void only_the_user_may_connect()
    {
        const auto server = make_server({Answer::Applied, {}});
        QVERIFY(server->listen(name()));
        // The bits for group and others must all be clear; the owner's bits are not looked at.
        QCOMPARE(QFileInfo(name()).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFileDevice::Permissions());

        int ends[2];
        // Both ends belong to this process, so the peer's user is certain to be the same one.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        QVERIFY(profile_handover::peer_is_same_user(ends[0]));
        ::close(ends[0]);
        ::close(ends[1]);
    }

    // Even where the socket's mode would let another user in, the peer check
    // keeps them out: a request from "nobody" is dropped unanswered.
    void another_users_request_is_dropped()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
            QSKIP("needs root and runuser, to ask as another user");
        // Not inside dir_: a QTemporaryDir is open to its owner alone, so "nobody" could not even
        // reach the socket.
        QTemporaryDir open_dir(QStringLiteral("/tmp/orvalis-handover-XXXXXX"));
        QVERIFY(QFile::setPermissions(open_dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther));
        const QString path = open_dir.filePath(QStringLiteral("handover"));
        const auto server = make_server({Answer::Applied, {}});
        QVERIFY(server->listen(path));
        // Must follow listen(), which creates the socket closed to others.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));

        QProcess other;
        // The script connects outside its try block, so a refused connection ends in a traceback
        // and not in "dropped". The test thus proves the peer check and not the file mode. A reset
        // while sending or receiving counts as dropped, since the server may hang up at either
        // point.
        other.start(QStringLiteral("runuser"),
            {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                QStringLiteral("-c"),
                QStringLiteral("import socket,sys\n"
                               "s=socket.socket(socket.AF_UNIX)\n"
                               "s.connect(sys.argv[1])\n"
                               "try:\n"
                               "  s.sendall(b'APPLY Work\\n')\n"
                               "  reply=s.recv(100)\n"
                               "except (ConnectionResetError, BrokenPipeError):\n"
                               "  reply=b''\n"
                               "sys.stdout.write('dropped' if reply==b'' else repr(reply))\n"),
                path});
        QVERIFY(other.waitForStarted());
        // Waits with the event loop running; a blocking waitForFinished would keep the server in
        // this thread from ever seeing the client.
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 5000);
        QVERIFY2(other.readAllStandardOutput() == "dropped", other.readAllStandardError().constData());
        QVERIFY(asked_.isEmpty());
        QCOMPARE(ask(path, {"APPLY Work\n"}).reply, QByteArray("APPLIED\n"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestProfileHandover)
#include "test_profile_handover.moc"
