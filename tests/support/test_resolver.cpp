// SPDX-License-Identifier: MIT
// A name resolver for the tests, in front of the system's. Linking this file
// into a test program defines getaddrinfo in the program itself, so every
// look-up in the process (the tracker's and Qt's) comes here first. Names
// under orvalis.test are answered from the table below; any other name goes
// on to the system's resolver.
//
//   refused-first.orvalis.test   127.0.0.2 (nothing listens there), then
//                                127.0.0.1
//   hang.orvalis.test            no answer for a minute, then a temporary
//                                failure: a name server that never answers
//   any other *.orvalis.test     does not exist

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo system_getaddrinfo()
{
    static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

// The system's answer for a numeric IPv4 address, so that freeaddrinfo can
// release it as usual.
addrinfo* numeric(const char* address, const char* service, const addrinfo* hints)
{
    addrinfo numeric_hints{};
    if (hints)
        numeric_hints = *hints;
    numeric_hints.ai_family = AF_INET;
    numeric_hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    return system_getaddrinfo()(address, service, &numeric_hints, &found) == 0 ? found : nullptr;
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    const std::string_view name = node ? node : "";
    constexpr std::string_view domain = ".orvalis.test";
    if (name.size() <= domain.size() || name.substr(name.size() - domain.size()) != domain)
        return system_getaddrinfo()(node, service, hints, res);

    if (name == "hang.orvalis.test") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return EAI_AGAIN;
    }
    if (name == "refused-first.orvalis.test") {
        addrinfo* first = numeric("127.0.0.2", service, hints);
        addrinfo* second = numeric("127.0.0.1", service, hints);
        if (!first || !second) {
            if (first)
                freeaddrinfo(first);
            if (second)
                freeaddrinfo(second);
            return EAI_FAIL;
        }
        addrinfo* last = first;
        while (last->ai_next)
            last = last->ai_next;
        last->ai_next = second;
        *res = first;
        return 0;
    }
    return EAI_NONAME;
}
