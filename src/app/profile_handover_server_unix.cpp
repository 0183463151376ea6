// SPDX-License-Identifier: MIT
// The hand-over server on Unix: a stream socket in the file system, where
// QLocalSocket connects, served with Qt Core's socket notifiers.

#include "app/profile_handover_server.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <map>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A client that has not sent its request by then is dropped.
constexpr int CLIENT_TIMEOUT_MS = 5000;
// More clients at once than a switcher ever needs are turned away, so that
// a flood of them cannot use up the window's file descriptors.
constexpr std::size_t MAX_CLIENTS = 16;

// Where QLocalSocket looks for a server `name`.
QString socket_path(const QString& name)
{
    return name.startsWith(u'/') ? name : QDir::tempPath() + u'/' + name;
}

bool fill_address(const QByteArray& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

QString system_error(const QString& what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// True when a server answers at `path`.
bool someone_listens(const sockaddr_un& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

} // namespace

struct ProfileHandoverServer::Private {
    struct Client {
        int fd = -1;
        QByteArray received;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> timeout;
    };

    ProfileHandoverServer* owner = nullptr;
    Handler handler;
    int fd = -1;
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    QString error;
    std::map<int, Client> clients;

    ~Private()
    {
        while (!clients.empty())
            drop(clients.begin()->first, false);
        if (fd < 0)
            return;
        notifier.reset();
        ::close(fd);
        // The name is let go, unless another server has taken it since.
        struct stat now { };
        if (::lstat(path.constData(), &now) == 0 && now.st_dev == device && now.st_ino == inode)
            ::unlink(path.constData());
    }

    // From a client's own notifier or timer, `later` lets them finish the
    // signal they are sending.
    void drop(int client_fd, bool later = true)
    {
        const auto found = clients.find(client_fd);
        if (found == clients.end())
            return;
        found->second.notifier->setEnabled(false);
        found->second.timeout->stop();
        if (later) {
            found->second.notifier.release()->deleteLater();
            found->second.timeout.release()->deleteLater();
        }
        ::close(client_fd);
        clients.erase(found);
    }

    void accept_clients()
    {
        for (;;) {
            const int client_fd = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client_fd < 0)
                return;
            if (clients.size() >= MAX_CLIENTS || !profile_handover::peer_is_same_user(client_fd)) {
                ::close(client_fd);
                continue;
            }
            Client& client = clients[client_fd];
            client.fd = client_fd;
            client.notifier = std::make_unique<QSocketNotifier>(client_fd, QSocketNotifier::Read);
            QObject::connect(
                client.notifier.get(), &QSocketNotifier::activated, owner, [this, client_fd] { read_from(client_fd); });
            client.timeout = std::make_unique<QTimer>();
            client.timeout->setSingleShot(true);
            QObject::connect(client.timeout.get(), &QTimer::timeout, owner, [this, client_fd] { drop(client_fd); });
            client.timeout->start(CLIENT_TIMEOUT_MS);
        }
    }

    void read_from(int client_fd)
    {
        const auto found = clients.find(client_fd);
        if (found == clients.end())
            return;
        QByteArray& received = found->second.received;
        char buffer[1024];
        for (;;) {
            const ssize_t count = ::read(client_fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (count <= 0) {
                drop(client_fd); // gone, or gone wrong, before its request was whole
                return;
            }
            received.append(buffer, count);
            if (received.size() > profile_handover::MAX_REQUEST_SIZE)
                break;
        }
        const profile_handover::Reading reading = profile_handover::read_request(received);
        if (reading.state == profile_handover::Reading::State::Incomplete)
            return;
        if (reading.state == profile_handover::Reading::State::Complete) {
            found->second.timeout->stop();
            const QByteArray reply = profile_handover::reply_line(handler(reading.profile));
            // One short line: the socket's buffer takes it whole.
            if (::send(client_fd, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL) < 0)
                error = system_error(QStringLiteral("cannot answer a hand-over"));
        }
        drop(client_fd);
    }
};

ProfileHandoverServer::ProfileHandoverServer(Handler handler, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->owner = this;
    d->handler = std::move(handler);
}

ProfileHandoverServer::~ProfileHandoverServer() = default;

bool ProfileHandoverServer::listen(const QString& name)
{
    if (d->fd >= 0)
        return true;
    d->path = QFile::encodeName(socket_path(name));
    sockaddr_un address;
    if (!fill_address(d->path, address)) {
        d->error = QStringLiteral("the hand-over's socket path is too long: %1").arg(QFile::decodeName(d->path));
        return false;
    }
    if (someone_listens(address)) {
        d->error = QStringLiteral("another Orvalis window takes the hand-over at %1").arg(QFile::decodeName(d->path));
        return false;
    }
    // Nobody answers: a socket left there by a program that has gone.
    struct stat left { };
    if (::lstat(d->path.constData(), &left) == 0 && S_ISSOCK(left.st_mode))
        ::unlink(d->path.constData());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        d->error = system_error(QStringLiteral("cannot make the hand-over's socket"));
        return false;
    }
    struct stat bound { };
    // Only the user may connect; the peer is checked as well.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(d->path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0
        || ::lstat(d->path.constData(), &bound) != 0) {
        d->error = system_error(QStringLiteral("cannot listen at %1").arg(QFile::decodeName(d->path)));
        ::close(fd);
        struct stat made { };
        if (::lstat(d->path.constData(), &made) == 0 && S_ISSOCK(made.st_mode))
            ::unlink(d->path.constData());
        return false;
    }
    d->fd = fd;
    d->device = bound.st_dev;
    d->inode = bound.st_ino;
    d->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] { d->accept_clients(); });
    d->error.clear();
    return true;
}

bool ProfileHandoverServer::is_listening() const
{
    return d->fd >= 0;
}

QString ProfileHandoverServer::error() const
{
    return d->error;
}
