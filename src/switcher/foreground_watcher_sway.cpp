// SPDX-License-Identifier: MIT
// sway: its IPC socket sends a window event each time the focus moves, to a
// client that subscribed to them. A message is "i3-ipc", the payload's
// length and the message's type (32 bits each, in the machine's order), then
// the JSON payload.

#include "switcher/foreground_source.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <cstring>

namespace {

constexpr char MAGIC[] = "i3-ipc";
// Without the terminating zero that the array also holds.
constexpr qsizetype MAGIC_SIZE = 6;
constexpr qsizetype HEADER_SIZE = MAGIC_SIZE + 8;
// A reply carries the type of its request, so these numbers serve for sending and for recognising
// what comes back; events have the highest bit set.
constexpr quint32 GET_TREE = 4;
constexpr quint32 SUBSCRIBE = 2;
constexpr quint32 WINDOW_EVENT = 0x80000003;
// Far above any tree sway sends; a longer message means the stream is lost.
constexpr quint32 MAX_PAYLOAD = 64 * 1024 * 1024;

// The subscription's payload is 10 bytes, so its header holds 10 and 2 and the whole message is 6
// + 8 + 10 = 24 bytes.
QByteArray message(quint32 type, const QByteArray& payload)
{
    QByteArray bytes(MAGIC, MAGIC_SIZE);
    const quint32 header[2] = {quint32(payload.size()), type};
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);
    return bytes + payload;
}

// $SWAYSOCK, else the one sway-ipc socket in $XDG_RUNTIME_DIR.
QString socket_path()
{
    if (qEnvironmentVariableIsSet("SWAYSOCK"))
        return qEnvironmentVariable("SWAYSOCK");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QString();
    const QDir dir(runtime);
    // Sockets are not regular files: QDir::System is what makes the listing include them. With two
    // of them there is no telling which session is meant, and none is taken.
    const QStringList sockets = dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
    return sockets.size() == 1 ? dir.filePath(sockets.first()) : QString();
}

// A missing pid reads as 0, for which executable_of_process() gives an empty name; an app_id that
// is null or missing becomes an empty text. The program may thus have one name, both or none.
ForegroundProgram program_of(const QJsonObject& container)
{
    ForegroundProgram program;
    program.pid = container.value(QLatin1String("pid")).toInteger();
    program.executable = executable_of_process(program.pid);
    program.app_id = container.value(QLatin1String("app_id")).toString();
    return program;
}

// The focused window in sway's tree, if any.
std::optional<QJsonObject> focused(const QJsonObject& node)
{
    // Only a window's node has a pid; a focused node without one, such as an empty workspace, is
    // passed over. The search goes depth first and stops at the first match.
    if (node.value(QLatin1String("focused")).toBool() && node.contains(QLatin1String("pid")))
        return node;
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            if (const std::optional<QJsonObject> found = focused(child.toObject()))
                return found;
        }
    }
    return std::nullopt;
}

class SwaySource final : public ForegroundSource {
public:
    SwaySource(const QString& path, const ForegroundReport& report)
        : report(report)
    {
        socket.connectToServer(path);
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [this] { read_messages(); });
    }

    QString name() const override { return QStringLiteral("sway"); }

    // Blocks for at most two seconds while connecting. The answers are not awaited here: they
    // arrive through read_messages() once the event loop runs.
    bool start()
    {
        if (!socket.waitForConnected(2000))
            return false;
        // Subscribing comes before asking for the tree, so a focus change between the two is still
        // sent as an event. The tree then supplies the window that already had the focus.
        socket.write(message(SUBSCRIBE, QByteArrayLiteral("[\"window\"]")));
        socket.write(message(GET_TREE, QByteArray()));
        socket.flush();
        return true;
    }

private:
    void read_messages()
    {
        // One read may bring part of a message or several at once, so bytes gather here and the
        // loop takes out each complete message.
        buffer += socket.readAll();
        while (buffer.size() >= HEADER_SIZE) {
            quint32 header[2];
            // Copied rather than cast, since the bytes at this offset need not be aligned for a
            // 32-bit number.
            std::memcpy(header, buffer.constData() + MAGIC_SIZE, sizeof header);
            if (!buffer.startsWith(QByteArrayView(MAGIC, MAGIC_SIZE)) || header[0] > MAX_PAYLOAD) {
                // Not sway's stream any more: stop listening rather than guess.
                buffer.clear();
                socket.abort();
                return;
            }
            // With a payload length of 100 the message is complete at 114 bytes; until then it
            // stays in the buffer for the next readyRead.
            if (buffer.size() < HEADER_SIZE + qsizetype(header[0]))
                return;
            // A payload that is not a JSON object becomes an empty one, in which handle() finds
            // nothing to report.
            const QJsonObject payload = QJsonDocument::fromJson(buffer.mid(HEADER_SIZE, qsizetype(header[0]))).object();
            buffer.remove(0, HEADER_SIZE + qsizetype(header[0]));
            handle(header[1], payload);
        }
    }

    // The reply to the subscription matches neither branch and is dropped, as are window events
    // other than a change of focus.
    void handle(quint32 type, const QJsonObject& payload)
    {
        if (type == GET_TREE) {
            if (const std::optional<QJsonObject> window = focused(payload))
                report(program_of(*window));
        } else if (type == WINDOW_EVENT
            && payload.value(QLatin1String("change")).toString() == QLatin1String("focus")) {
            report(program_of(payload.value(QLatin1String("container")).toObject()));
        }
    }

    ForegroundReport report;
    QLocalSocket socket;
    QByteArray buffer;
};

} // namespace

std::unique_ptr<ForegroundSource> start_sway_source(const ForegroundReport& report, QString& problem)
{
    const QString path = socket_path();
    // Left without a problem text: no socket just means that sway is not the desktop running.
    if (path.isEmpty())
        return nullptr;
    auto source = std::make_unique<SwaySource>(path, report);
    if (!source->start()) {
        problem = QStringLiteral("sway's IPC socket %1 does not answer").arg(path);
        return nullptr;
    }
    return source;
}
