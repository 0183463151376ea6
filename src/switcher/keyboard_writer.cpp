// SPDX-License-Identifier: MIT
#include "switcher/keyboard_writer.h"

#include "app/profile_handover.h"
#include "cli/commands.h"
#include "device/config_exchange.h"

namespace {

// A line longer than this is not an answer of the window's.
constexpr qsizetype MAX_ANSWER = 4096;

// Opens the keyboard as orvalisctl does.
std::optional<cli::Keyboard> open_keyboard(const std::optional<QString>& port, QString& problem)
{
    cli::Invocation invocation;
    invocation.port = port;
    // The command line's code reports failure by throwing; it is turned into a text here, so that
    // no exception passes through Qt's event loop.
    try {
        return cli::open_keyboard(invocation);
    } catch (const cli::CommandError& failure) {
        problem = failure.message;
        return std::nullopt;
    }
}

QString foreign_server()
{
    return QStringLiteral("the hand-over socket %1 belongs to another user").arg(profile_handover::server_name());
}

} // namespace

KeyboardWriter::KeyboardWriter(const std::optional<QString>& port, QObject* parent)
    : QObject(parent)
    , port(port)
{
    // The timer is also the mark that an answer is awaited: read_answer() and the disconnected
    // handler act only while it runs.
    answer_timer.setSingleShot(true);
    answer_timer.setInterval(HANDOVER_ANSWER_MS);
    connect(&answer_timer, &QTimer::timeout, this, [this] {
        finish({WriteOutcome::Kind::Failed, QStringLiteral("the Orvalis window did not answer"), false});
    });
    connect(&handover, &QLocalSocket::readyRead, this, &KeyboardWriter::read_answer);
    connect(&handover, &QLocalSocket::disconnected, this, [this] {
        if (answer_timer.isActive())
            finish({WriteOutcome::Kind::Failed, QStringLiteral("the Orvalis window closed before it answered"), false});
    });
}

// Leaves the socket connected only for Window::Open; the caller then either sends a request or
// hangs up. It blocks for up to a second while connecting.
KeyboardWriter::Window KeyboardWriter::connect_to_window()
{
    // Drops what is left of an earlier hand-over, since a socket can connect only when it is
    // unconnected. A call during a pending write would therefore cut that write off.
    handover.abort();
    handover.connectToServer(profile_handover::server_name());
    // A local server accepts at once or not at all.
    if (!handover.waitForConnected(1000))
        return Window::Closed;
    // A profile goes only to a window of this user's.
    if (!profile_handover::peer_is_same_user(handover.socketDescriptor())) {
        handover.abort();
        return Window::Foreign;
    }
    return Window::Open;
}

// Connecting only tests whether a window is there: nothing is sent to it, and the connection is
// dropped at once. Without a window, the keyboard is opened here for the length of the call.
std::optional<KeyboardConfig> KeyboardWriter::read_keyboard(QString& problem)
{
    switch (connect_to_window()) {
    case Window::Open:
        handover.abort();
        problem = QStringLiteral("the Orvalis window holds the keyboard");
        return std::nullopt;
    case Window::Foreign:
        problem = foreign_server();
        return std::nullopt;
    case Window::Closed:
        break;
    }
    std::optional<cli::Keyboard> keyboard = open_keyboard(port, problem);
    if (!keyboard)
        return std::nullopt;
    const exchange::LoadOutcome outcome = exchange::load_config(*keyboard->port);
    if (const auto* loaded = std::get_if<exchange::Loaded>(&outcome))
        return loaded->reply.config;
    // What remains after Loaded and PortFailure is a port that worked but brought no usable reply.
    if (const auto* failure = std::get_if<exchange::PortFailure>(&outcome))
        problem = QStringLiteral("reading the keyboard on %1 failed: %2").arg(keyboard->port_name, failure->text);
    else
        problem = QStringLiteral("no response from the keyboard on %1").arg(keyboard->port_name);
    return std::nullopt;
}

// With a window open, the result comes later through read_answer(), the time-out or a
// disconnection. Otherwise the write is done before this returns, and only its result is delivered
// later.
void KeyboardWriter::write(const QString& profile, const KeyboardConfig& config)
{
    WriteOutcome outcome;
    switch (connect_to_window()) {
    case Window::Open:
        // Bytes of an earlier answer would otherwise be read as the start of this one.
        answer.clear();
        // Started before the request goes out, because an answer arriving with the timer stopped
        // is thrown away.
        answer_timer.start();
        handover.write(profile_handover::request_line(profile));
        handover.flush();
        return;
    case Window::Foreign:
        outcome = {WriteOutcome::Kind::Failed, foreign_server(), true};
        break;
    case Window::Closed:
        outcome = write_directly(config);
        break;
    }
    // Queued, so that `finished` is emitted from the event loop and not from inside write(), and
    // not at all if the writer is destroyed before then.
    QMetaObject::invokeMethod(
        this, [this, outcome] { finish(outcome); }, Qt::QueuedConnection);
}

WriteOutcome KeyboardWriter::write_directly(const KeyboardConfig& config)
{
    QString problem;
    std::optional<cli::Keyboard> keyboard = open_keyboard(port, problem);
    // The keyboard was never opened, so it is surely unchanged. The failures further down cannot
    // promise that: data may have been sent before the port failed or the acknowledgement stayed
    // away.
    if (!keyboard)
        return {WriteOutcome::Kind::Failed, problem, true};
    const exchange::SaveOutcome outcome = exchange::save_config(*keyboard->port, config);
    // The port closes here, whatever happened.
    if (std::holds_alternative<exchange::Acknowledged>(outcome))
        return {WriteOutcome::Kind::Written, QString(), false};
    if (const auto* failure = std::get_if<exchange::PortFailure>(&outcome))
        return {WriteOutcome::Kind::Failed,
            QStringLiteral("writing to %1 failed: %2").arg(keyboard->port_name, failure->text), false};
    return {WriteOutcome::Kind::Failed,
        QStringLiteral("no acknowledgement from the keyboard on %1").arg(keyboard->port_name), false};
}

// Gathers the answer until its newline; only the first line counts, and whatever follows it is
// ignored.
void KeyboardWriter::read_answer()
{
    // Data that comes after the write has ended is read and discarded, so that it cannot end
    // another write.
    if (!answer_timer.isActive()) {
        handover.readAll();
        return;
    }
    answer += handover.readAll();
    const qsizetype end = answer.indexOf('\n');
    if (end < 0) {
        // Checked only while there is no newline: up to 4096 bytes it waits for more, and from
        // 4097 on it gives up.
        if (answer.size() > MAX_ANSWER) {
            finish(
                {WriteOutcome::Kind::Failed, QStringLiteral("the Orvalis window's answer was not understood"), false});
        }
        return;
    }
    // The newline is passed along: with it at index 8, the parser gets 9 bytes.
    const std::optional<profile_handover::Reply> reply
        = profile_handover::parse_reply(QByteArrayView(answer).first(end + 1));
    if (!reply) {
        finish({WriteOutcome::Kind::Failed, QStringLiteral("the Orvalis window's answer was not understood"), false});
        return;
    }
    switch (reply->answer) {
    case profile_handover::Answer::Applied:
        finish({WriteOutcome::Kind::Written, QString(), false});
        return;
    case profile_handover::Answer::Waiting:
        // The window kept the profile back, so the keyboard is as it was.
        finish({WriteOutcome::Kind::Waiting, reply->reason, true});
        return;
    case profile_handover::Answer::Failed:
        break;
    }
    // The window may have begun to write before it failed, so the keyboard is not reported as
    // unchanged.
    finish({WriteOutcome::Kind::Failed, reply->reason, false});
}

// Each way a write can end leads here.
void KeyboardWriter::finish(const WriteOutcome& outcome)
{
    // Stopped first: the hang-up below is then not taken for the window's.
    answer_timer.stop();
    if (handover.state() != QLocalSocket::UnconnectedState)
        handover.disconnectFromServer();
    // Emitted last, when the timer and the socket are done with, so a slot may start the next
    // write straight away.
    emit finished(outcome);
}
