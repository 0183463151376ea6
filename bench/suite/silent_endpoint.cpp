// SPDX-License-Identifier: MIT
#include "suite/silent_endpoint.h"

#include "suite/child.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bench {

// Plays an HTTP server that takes a request and never replies, so a client can be left waiting on
// it. The constructor opens a loopback listener, wait_for_request accepts one connection and reads
// it as far as the end of its headers, and connections_ keeps that socket open until
// drop_connections or the destructor closes it.
SilentEndpoint::SilentEndpoint()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads it back for url().
    address.sin_port = 0;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1: " + std::string(std::strerror(errno)));
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

SilentEndpoint::~SilentEndpoint()
{
    drop_connections();
    close(fd_);
}

bool SilentEndpoint::wait_for_request(int timeout_ms)
{
    // One deadline covers the accept and the reads: with 5000 ms given and 2000 spent waiting for
    // the connection, about 3000 remain for the headers.
    const std::int64_t deadline = now_ns() + std::int64_t(timeout_ms) * 1000000;
    pollfd listening{fd_, POLLIN, 0};
    if (poll(&listening, 1, timeout_ms) <= 0)
        return false;
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return false;
    // Stored before reading, so the descriptor is still closed later if the read fails or times
    // out.
    connections_.push_back(connection);
    std::string received;
    // The blank line may arrive split over two reads, so the search covers all text so far.
    while (received.find("\r\n\r\n") == std::string::npos) {
        const int left = int((deadline - now_ns()) / 1000000);
        pollfd p{connection, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        received.append(buffer, std::size_t(got));
    }
    return received.compare(0, 5, "POST ") == 0;
}

void SilentEndpoint::drop_connections()
{
    for (int c : connections_)
        close(c);
    connections_.clear();
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            break;
        close(c);
    }
}

} // namespace bench
