#pragma once
// The picture server's listening socket and the connections it takes, held to limits any local process
// can otherwise push it past.
//
// The server library accepts on its own listener until the first failed accept, then drops the
// listener for good: a thousand idle connections from anyone on the machine (EMFILE) stopped the server
// until the app restarted, and the page holds URLs with its port. So the connections are accepted here:
// a failed accept pauses accepting and tries again shortly after, on the same socket and port; a
// connection past the limits is closed as soon as it is taken; the rest are handed to the library. A
// connection that sends no complete request head within `header_timeout`, or stalls mid-body or
// mid-answer for `idle_timeout`, is shut down.
//
// Who a client is: every connection comes from 127.0.0.1, so the address tells nothing. The kernel knows
// which user owns the other end of a loopback connection (sock_diag), and each user gets its own share;
// where the kernel does not say, unknown peers share one.

#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vistaloom {

struct ConnectionLimits {
    /// Connections open at once. The page's web process opens a handful per origin.
    size_t total = 256;
    /// Connections open at once from one user.
    size_t per_client = 64;
    /// From a connection's start, or the end of its last answer, to the end of a complete request head.
    std::chrono::milliseconds header_timeout{10'000};
    /// The longest pause while a body arrives or an answer leaves.
    std::chrono::milliseconds idle_timeout{30'000};
    /// How long accepting pauses after a failed accept (out of descriptors).
    std::chrono::milliseconds accept_retry{100};
};

class ConnectionGuard {
public:
    /// Listens on 127.0.0.1 at a port the kernel picks and hands connections to `server`. Made, used and
    /// destroyed on the thread whose default main context serves `server`, which outlives it.
    static std::expected<std::unique_ptr<ConnectionGuard>, std::string> listen(SoupServer* server,
                                                                               ConnectionLimits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    uint16_t port() const;

    /// A chunk-size line of the request `message` was reading was bad: its body was cut there.
    bool framing_broken(SoupServerMessage* message) const;
    /// Sends the answer already set on `message` at once, before its body is read, and ends the
    /// connection's sending side: for a refusal known from the head alone.
    void answer_now(SoupServerMessage* message);

    struct Impl;

private:
    explicit ConnectionGuard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

/// Raises this process's soft limit on open descriptors to its hard limit, so a flood of connections
/// meets the server's own limits first. Returns the soft limit now in force.
uint64_t raise_descriptor_limit();

} // namespace vistaloom
