#include "shell/pictures/connection_guard.h"

#include "shell/pictures/request_framing.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vistaloom {

uint64_t raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur;
}

namespace {

// Who owns the other end of a loopback connection, asked of the kernel through one netlink socket.
class PeerUsers {
public:
    PeerUsers() {
        m_fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (m_fd >= 0) {
            // The kernel answers a lookup as it is made; the timeout only guards against the unforeseen.
            const timeval timeout{0, 100'000};
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        }
    }
    ~PeerUsers() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    PeerUsers(const PeerUsers&) = delete;
    PeerUsers& operator=(const PeerUsers&) = delete;

    // The user of the socket at `peer` connected to `local`; nothing when the kernel does not say.
    std::optional<uid_t> user_of(const sockaddr_in& peer, const sockaddr_in& local) const {
        if (m_fd < 0) {
            return std::nullopt;
        }
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST;
        message.request.sdiag_family = AF_INET;
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = ~0U;
        // The peer's own socket: its source is the peer's address, its destination ours.
        message.request.id.idiag_sport = peer.sin_port;
        message.request.id.idiag_dport = local.sin_port;
        message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
        message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
        message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(m_fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                   sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
            return std::nullopt;
        }
        alignas(nlmsghdr) std::array<char, 8192> answer{};
        const ssize_t received = recv(m_fd, answer.data(), answer.size(), 0);
        if (received < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg)))) {
            return std::nullopt;
        }
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            return std::nullopt;
        }
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        return found->idiag_uid;
    }

private:
    int m_fd = -1;
};

constexpr int64_t kUnknownPeer = -1;

std::optional<sockaddr_in> native_address(GSocketAddress* address) {
    sockaddr_in native{};
    if (address == nullptr || !g_socket_address_to_native(address, &native, sizeof native, nullptr) ||
        native.sin_family != AF_INET) {
        return std::nullopt;
    }
    return native;
}

gint64 after(std::chrono::milliseconds duration) {
    return g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

// What the server library reads and writes: the socket's streams, reads passed through the framing
// check. Closing it closes the socket, as closing a socket connection does; GSimpleIOStream would close
// only the two streams, which leaves a socket's descriptor open until the last reference goes.
struct CheckedStream {
    GIOStream parent;
    GIOStream* socket_connection;
    GInputStream* input;
};

struct CheckedStreamClass {
    GIOStreamClass parent_class;
};

gpointer checked_stream_parent_class = nullptr;

GType checked_stream_type() {
    static const GType type = g_type_register_static_simple(
        G_TYPE_IO_STREAM, "VistaloomCheckedStream", sizeof(CheckedStreamClass),
        [](gpointer klass, gpointer) {
            checked_stream_parent_class = g_type_class_peek_parent(klass);
            auto* stream_class = static_cast<GIOStreamClass*>(klass);
            stream_class->get_input_stream = [](GIOStream* stream) {
                return reinterpret_cast<CheckedStream*>(stream)->input;
            };
            stream_class->get_output_stream = [](GIOStream* stream) {
                return g_io_stream_get_output_stream(
                    reinterpret_cast<CheckedStream*>(stream)->socket_connection);
            };
            stream_class->close_fn = [](GIOStream* stream, GCancellable* cancellable,
                                        GError** error) -> gboolean {
                auto* self = reinterpret_cast<CheckedStream*>(stream);
                g_input_stream_close(self->input, cancellable, nullptr);
                return g_io_stream_close(self->socket_connection, cancellable, error);
            };
            G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
                auto* self = reinterpret_cast<CheckedStream*>(object);
                g_object_unref(self->input);
                g_object_unref(self->socket_connection);
                G_OBJECT_CLASS(checked_stream_parent_class)->finalize(object);
            };
        },
        sizeof(CheckedStream), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

GIOStream* checked_stream_new(GSocketConnection* connection, GConverter* framing) {
    auto* self = static_cast<CheckedStream*>(g_object_new(checked_stream_type(), nullptr));
    self->socket_connection = G_IO_STREAM(g_object_ref(connection));
    self->input =
        g_converter_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)), framing);
    return G_IO_STREAM(self);
}

} // namespace

struct ConnectionGuard::Impl {
    SoupServer* server = nullptr;
    ConnectionLimits limits;
    GSocket* listener = nullptr;
    GSource* accepting = nullptr; // the listener's watch, or the pause after a failed accept
    PeerUsers peers;
    // The library keeps a connection open after an answer only while it has a listener of its own
    // (soup-server.c, request_finished): it gets one that no connection ever reaches, one end of a
    // socket pair whose other end is held here and never written to.
    int idle_listener_end = -1;

    struct Connection {
        Impl* guard;
        GSocketConnection* socket_connection;
        GSocketAddress* remote;
        GConverter* framing;
        GIOStream* handed; // what the library holds; weakly referenced here
        int64_t client;
        GSource* deadline;
    };
    // By the remote address object handed with the connection, which the library answers for a message.
    std::unordered_map<GSocketAddress*, Connection*> connections;
    std::unordered_map<int64_t, size_t> per_client;

    Connection* connection_of(SoupServerMessage* message) const {
        auto found = connections.find(soup_server_message_get_remote_address(message));
        return found == connections.end() ? nullptr : found->second;
    }

    static void set_deadline(Connection* connection, std::optional<std::chrono::milliseconds> duration) {
        g_source_set_ready_time(connection->deadline, duration ? after(*duration) : -1);
    }

    // The connections (of `client`, or all) whose peer has not hung up. Ones it has are still counted
    // until the server library gets to their end, which can be a turn after a new connection arrives:
    // the page's next connection after a flood closed must not be refused for them.
    size_t live(std::optional<int64_t> client) const {
        std::vector<pollfd> open;
        for (const auto& [remote, connection] : connections) {
            GSocket* socket = g_socket_connection_get_socket(connection->socket_connection);
            if ((!client || connection->client == *client) && !g_socket_is_closed(socket)) {
                open.push_back({g_socket_get_fd(socket), POLLRDHUP, 0});
            }
        }
        if (poll(open.data(), open.size(), 0) < 0) {
            return open.size();
        }
        return static_cast<size_t>(std::ranges::count_if(open, [](const pollfd& watched) {
            return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
        }));
    }

    void watch_listener();
    void pause_accepting();
    bool accept_pending();
    void take(GSocket* socket);
    void forget(Connection* connection);
    void on_request_started(SoupServerMessage* message);

    // The library let go of a connection: its socket is closed and its share given back.
    static void on_handed_gone(gpointer data, GObject*) {
        auto* gone = static_cast<Connection*>(data);
        gone->handed = nullptr;
        gone->guard->forget(gone);
    }
};

namespace {

gboolean deadline_dispatch(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_ready_time(source, -1);
    return callback(data);
}

GSourceFuncs deadline_funcs{nullptr, nullptr, deadline_dispatch, nullptr, nullptr, nullptr};

} // namespace

void ConnectionGuard::Impl::watch_listener() {
    accepting = g_socket_create_source(listener, G_IO_IN, nullptr);
    g_source_set_callback(accepting, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer data) -> gboolean {
                              return static_cast<Impl*>(data)->accept_pending() ? G_SOURCE_CONTINUE
                                                                                : G_SOURCE_REMOVE;
                          }),
                          this, nullptr);
    g_source_attach(accepting, g_main_context_get_thread_default());
}

void ConnectionGuard::Impl::pause_accepting() {
    // The connection stays in the kernel's queue meanwhile; watching the listener now would spin.
    accepting = g_timeout_source_new(static_cast<guint>(limits.accept_retry.count()));
    g_source_set_callback(
        accepting,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            g_source_unref(self->accepting);
            self->watch_listener();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(accepting, g_main_context_get_thread_default());
}

// Takes what the kernel queued, a bounded number per turn so the connections already open are served
// too. False when accepting paused.
bool ConnectionGuard::Impl::accept_pending() {
    constexpr int kPerTurn = 64;
    for (int i = 0; i < kPerTurn; ++i) {
        GError* error = nullptr;
        GSocket* socket = g_socket_accept(listener, nullptr, &error);
        if (socket != nullptr) {
            take(socket);
            continue;
        }
        const bool drained = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        const bool gone_already = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED) ||
                                  g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE);
        g_error_free(error);
        if (drained) {
            return true;
        }
        if (!gone_already) {
            // Out of descriptors (EMFILE, ENFILE) or memory: try again shortly.
            g_source_unref(accepting);
            pause_accepting();
            return false;
        }
    }
    return true;
}

void ConnectionGuard::Impl::take(GSocket* socket) {
    GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    int64_t client = kUnknownPeer;
    if (const auto peer = native_address(remote), ours = native_address(local); peer && ours) {
        if (const auto user = peers.user_of(*peer, *ours)) {
            client = *user;
        }
    }
    const bool refused = remote == nullptr || local == nullptr ||
                         (connections.size() >= limits.total && live(std::nullopt) >= limits.total) ||
                         (per_client[client] >= limits.per_client && live(client) >= limits.per_client);
    if (refused) {
        g_socket_close(socket, nullptr);
        g_object_unref(socket);
        g_clear_object(&remote);
        g_clear_object(&local);
        return;
    }
    auto* connection = new Connection{this,    g_socket_connection_factory_create_connection(socket),
                                      remote,  request_framing_converter_new(),
                                      nullptr, client,
                                      nullptr};
    g_object_unref(socket); // the socket connection holds it
    connection->handed = checked_stream_new(connection->socket_connection, connection->framing);
    connection->deadline = g_source_new(&deadline_funcs, sizeof(GSource));
    g_source_set_callback(
        connection->deadline,
        [](gpointer data) -> gboolean {
            // Shut down rather than closed: the library still holds the socket, and sees it end.
            auto* timed_out = static_cast<Connection*>(data);
            g_socket_shutdown(g_socket_connection_get_socket(timed_out->socket_connection), TRUE, TRUE,
                              nullptr);
            return G_SOURCE_CONTINUE;
        },
        connection, nullptr);
    g_source_attach(connection->deadline, g_main_context_get_thread_default());
    set_deadline(connection, limits.header_timeout);
    connections.emplace(remote, connection);
    ++per_client[client];
    g_object_weak_ref(G_OBJECT(connection->handed), on_handed_gone, connection);
    // The library takes its own references to the stream and both addresses.
    soup_server_accept_iostream(server, connection->handed, local, remote, nullptr);
    g_object_unref(connection->handed);
    g_object_unref(local);
}

void ConnectionGuard::Impl::forget(Connection* connection) {
    if (connection->handed != nullptr) {
        g_object_weak_unref(G_OBJECT(connection->handed), on_handed_gone, connection);
    }
    connections.erase(connection->remote);
    if (auto count = per_client.find(connection->client); count != per_client.end() && --count->second == 0) {
        per_client.erase(count);
    }
    g_source_destroy(connection->deadline);
    g_source_unref(connection->deadline);
    g_io_stream_close(G_IO_STREAM(connection->socket_connection), nullptr, nullptr);
    g_object_unref(connection->socket_connection);
    g_object_unref(connection->framing);
    g_object_unref(connection->remote);
    delete connection;
}

void ConnectionGuard::Impl::on_request_started(SoupServerMessage* message) {
    Connection* connection = connection_of(message);
    if (connection == nullptr) {
        return;
    }
    // The head's time runs from the end of the last answer (or the connection's start), set then.
    const auto idle = +[](SoupServerMessage* busy, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (Connection* active = self->connection_of(busy)) {
            set_deadline(active, self->limits.idle_timeout);
        }
    };
    const auto idle_chunk = +[](SoupServerMessage* busy, GBytes*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (Connection* active = self->connection_of(busy)) {
            set_deadline(active, self->limits.idle_timeout);
        }
    };
    const auto idle_written = +[](SoupServerMessage* busy, guint, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (Connection* active = self->connection_of(busy)) {
            set_deadline(active, self->limits.idle_timeout);
        }
    };
    g_signal_connect(message, "got-headers", G_CALLBACK(idle), this);
    g_signal_connect(message, "got-chunk", G_CALLBACK(idle_chunk), this);
    g_signal_connect(message, "wrote-headers", G_CALLBACK(idle), this);
    g_signal_connect(message, "wrote-body-data", G_CALLBACK(idle_written), this);
    // While the answer is worked out the connection waits on this side: no deadline.
    g_signal_connect(message, "got-body", G_CALLBACK(+[](SoupServerMessage* busy, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (Connection* active = self->connection_of(busy)) {
                             set_deadline(active, std::nullopt);
                         }
                     }),
                     this);
    g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage* done, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (Connection* active = self->connection_of(done)) {
                             set_deadline(active, self->limits.header_timeout);
                         }
                     }),
                     this);
}

ConnectionGuard::ConnectionGuard(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::expected<std::unique_ptr<ConnectionGuard>, std::string>
ConnectionGuard::listen(SoupServer* server, ConnectionLimits limits) {
    auto impl = std::make_unique<Impl>();
    impl->server = server;
    impl->limits = limits;
    GError* error = nullptr;
    impl->listener = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    if (impl->listener == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return std::unexpected(text);
    }
    g_socket_set_blocking(impl->listener, FALSE);
    // Room in the kernel's queue for the page's connections while a flood is being shed.
    g_socket_set_listen_backlog(impl->listener, 1024);
    // The loopback address only: nothing outside this machine can connect.
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    const bool listening = g_socket_bind(impl->listener, address, FALSE, &error) != FALSE &&
                           g_socket_listen(impl->listener, &error) != FALSE;
    g_object_unref(address);
    if (!listening) {
        std::string text = error->message;
        g_error_free(error);
        g_object_unref(impl->listener);
        return std::unexpected(text);
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        g_object_unref(impl->listener);
        return std::unexpected(std::string(std::strerror(errno)));
    }
    GSocket* idle = g_socket_new_from_fd(pair[0], &error);
    if (idle == nullptr ||
        soup_server_listen_socket(server, idle, static_cast<SoupServerListenOptions>(0), &error) == FALSE) {
        std::string text = error->message;
        g_error_free(error);
        if (idle != nullptr) {
            g_object_unref(idle);
        } else {
            close(pair[0]);
        }
        close(pair[1]);
        g_object_unref(impl->listener);
        return std::unexpected(text);
    }
    g_object_unref(idle);
    impl->idle_listener_end = pair[1];
    g_signal_connect(server, "request-started",
                     G_CALLBACK(+[](SoupServer*, SoupServerMessage* message, gpointer data) {
                         static_cast<Impl*>(data)->on_request_started(message);
                     }),
                     impl.get());
    impl->watch_listener();
    return std::unique_ptr<ConnectionGuard>(new ConnectionGuard(std::move(impl)));
}

ConnectionGuard::~ConnectionGuard() {
    g_signal_handlers_disconnect_by_data(m_impl->server, m_impl.get());
    g_source_destroy(m_impl->accepting);
    g_source_unref(m_impl->accepting);
    while (!m_impl->connections.empty()) {
        m_impl->forget(m_impl->connections.begin()->second);
    }
    g_socket_close(m_impl->listener, nullptr);
    g_object_unref(m_impl->listener);
    close(m_impl->idle_listener_end);
}

uint16_t ConnectionGuard::port() const {
    GSocketAddress* address = g_socket_get_local_address(m_impl->listener, nullptr);
    const uint16_t port =
        address != nullptr ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address)) : 0;
    g_clear_object(&address);
    return port;
}

bool ConnectionGuard::framing_broken(SoupServerMessage* message) const {
    const Impl::Connection* connection = m_impl->connection_of(message);
    return connection != nullptr && framing_of(connection->framing).broken();
}

void ConnectionGuard::answer_now(SoupServerMessage* message) {
    Impl::Connection* connection = m_impl->connection_of(message);
    if (connection == nullptr) {
        return;
    }
    std::string answer = "HTTP/1.1 " + std::to_string(soup_server_message_get_status(message)) + " " +
                         soup_status_get_phrase(soup_server_message_get_status(message)) + "\r\n";
    soup_message_headers_foreach(
        soup_server_message_get_response_headers(message),
        [](const char* name, const char* value, gpointer data) {
            *static_cast<std::string*>(data) += std::string(name) + ": " + value + "\r\n";
        },
        &answer);
    answer += "Connection: close\r\n\r\n";
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    answer.append(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    // A few hundred bytes into a socket nothing was written to since the last answer left: they fit.
    GSocket* socket = g_socket_connection_get_socket(connection->socket_connection);
    g_socket_send(socket, answer.data(), answer.size(), nullptr, nullptr);
    // Only the sending side: closing the receiving side too would reset the connection once the body
    // arrives, and the client could lose the answer before reading it.
    g_socket_shutdown(socket, FALSE, TRUE, nullptr);
    Impl::set_deadline(connection, m_impl->limits.idle_timeout);
}

} // namespace vistaloom
