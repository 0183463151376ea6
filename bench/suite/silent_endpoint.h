// SPDX-License-Identifier: MIT
#pragma once

// A local HTTP endpoint that accepts connections and never answers.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class SilentEndpoint {
public:
    // Listens on 127.0.0.1 on a free port. Throws std::runtime_error.
    SilentEndpoint();
    SilentEndpoint(const SilentEndpoint&) = delete;
    SilentEndpoint& operator=(const SilentEndpoint&) = delete;
    ~SilentEndpoint();

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mp/collect"; }

    // Waits for a request to have come in whole up to its headers; it then
    // stays unanswered.
    bool wait_for_request(int timeout_ms);

    // Closes every connection, including those still waiting to be accepted.
    void drop_connections();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> connections_;
};

} // namespace bench
