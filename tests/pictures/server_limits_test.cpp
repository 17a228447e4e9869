// The picture server against hostile local clients, over real sockets: a flood of idle connections that
// runs the process out of descriptors, requests that never finish, and requests whose framing the
// server's parser would otherwise get wrong.
#include "shell/app_identity.h"
#include "shell/pictures/picture_server.h"
#include "tests/support/http_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vistaloom;
using namespace vistaloom::testing;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kPage = "Origin: vistaloom://app";

// Opens a loopback TCP connection to `port` and returns the descriptor, or -1. With `blocking`
// false the socket is nonblocking and EINPROGRESS counts as success, so the descriptor may still
// be connecting when it is returned; the flood depends on this so that 1100 connects never wait on
// the server's accept.
int connect_to(uint16_t port, bool blocking = true) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect has either finished or failed by this point. EINPROGRESS arises only in
    // the nonblocking form, where the handshake completes later.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops over partial sends until every byte is out. An error or a zero-byte send stops it
// silently, so a server that closed early leaves the rest unsent instead of failing the test.
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
void send_all(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

// What receive() gathered from one connection, with helpers that read the HTTP status and body
// from the raw bytes.
struct Received {
    std::string bytes;
    bool closed = false; // the server ended the connection within the limit
    // Time from the start of receive() until it stopped, whether because of a close or because the
    // limit ran out.
    Clock::duration took{};

    // Parses the three characters after "HTTP/1.1 ", so "HTTP/1.1 413 ..." gives 413. Any other
    // start, including no bytes at all, gives 0.
    int status() const { return bytes.starts_with("HTTP/1.1 ") ? std::stoi(bytes.substr(9, 3)) : 0; }
    // Everything after the first blank line, taken as raw bytes with no chunked decoding. A reply
    // with no complete head gives "".
    std::string body() const {
        const size_t end = bytes.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : bytes.substr(end + 4);
    }
};

// What arrives on `fd` until the server closes it or `limit` passes.
Received receive(int fd, Clock::duration limit) {
    Received received;
    const auto start = Clock::now();
    for (;;) {
        // The time left is recomputed on each pass, so all reads share one `limit`. With 10 s and
        // a first read after 3 s, the next poll waits at most 7 s.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - start));
        if (left <= 0ms) {
            break;
        }
        pollfd watched{fd, POLLIN, 0};
        // A poll timeout or error ends the wait with `closed` still false, which separates a
        // connection still open at the limit from one the server ended.
        if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // recv returns 0 on the server's orderly close. An error such as a reset is also counted
        // as closed.
        if (n <= 0) {
            received.closed = true;
            break;
        }
        received.bytes.append(buffer, static_cast<size_t>(n));
    }
    received.took = Clock::now() - start;
    return received;
}

// One request on a fresh connection, answered within `limit` or not at all.
Received exchange(uint16_t port, const std::string& request, Clock::duration limit = 10s) {
    // If the connection cannot be made, the helper records a failure and returns an empty
    // Received, whose status() is 0 and whose `closed` is false. The caller's checks then fail
    // without the test aborting.
    const int fd = connect_to(port);
    if (fd < 0) {
        ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
        return {};
    }
    send_all(fd, request);
    Received received = receive(fd, limit);
    ::close(fd);
    return received;
}

// Counts this process's open descriptors by listing /proc/self/fd. The flood test uses it to size
// the soft limit around what is already open.
size_t open_descriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// Counts open descriptors whose link target lies under `folder`. A descriptor whose link cannot be
// read gives an empty path and is not counted.
size_t files_in(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().starts_with(folder + "/")) {
            ++count;
        }
    }
    return count;
}

// Sets this process's soft descriptor limit for the test's length.
class DescriptorLimit {
public:
    // The request is clamped to the hard limit, because the soft limit cannot be raised above it.
    // soft() reports what was actually set, so a caller can check whether it got enough.
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit changed = m_saved;
        changed.rlim_cur = std::min(soft, m_saved.rlim_max);
        setrlimit(RLIMIT_NOFILE, &changed);
        m_soft = changed.rlim_cur;
    }
    // Puts back the limit saved at construction. In the flood test the inner instance is destroyed
    // first, which restores the outer instance's raised limit before the outer one restores the
    // original.
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    rlim_t soft() const { return m_soft; }

private:
    // The limit that was in force before this instance changed it.
    rlimit m_saved{};
    // The soft limit this instance set.
    rlim_t m_soft = 0;
};

// Starts a PictureServer and keeps the Host value and the staging path that raw requests to it
// need.
class ServerLimitsTest : public ::testing::Test {
protected:
    void start(ConnectionLimits limits = {}) {
        auto started = PictureServer::start({.page_origin = kAppOrigin, .connections = limits});
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        host = "127.0.0.1:" + std::to_string(server->port());
        const std::string origin = "http://" + host;
        root = server->staging_url().substr(origin.size()); // "/<secret>/staging/"
    }

    // Builds a raw request head with Host and the page's Origin first, then `headers`, then the
    // blank line. No body is added, so a caller can append one or stop there to leave the request
    // unfinished.
    std::string head(const std::string& method, const std::string& target,
                     const std::vector<std::string>& headers) {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + kPage + "\r\n";
        for (const std::string& header : headers) {
            text += header + "\r\n";
        }
        return text + "\r\n";
    }

    // A normal request of the page: the bytes staged under `ref`.
    HttpAnswer fetch(const std::string& ref) {
        return http_request(server->port(), "GET", root + ref, host, {kPage});
    }

    std::unique_ptr<PictureServer> server;
    std::string host;
    std::string root;
};

} // namespace

TEST_F(ServerLimitsTest, AFloodOfIdleConnectionsThatRanOutOfDescriptorsLeavesItServing) {
    start();
    const HttpAnswer staged = http_request(server->port(), "POST", root, host,
                                           {kPage, "Content-Type: image/png", "Content-Length: 5"}, "hello");
    ASSERT_EQ(staged.status, 201) << staged.body;
    const std::string ref = json::parse(staged.body)["ref"];

    // The flood's sockets are opened while the process may have enough descriptors for them; then the
    // limit drops to a few more than are open, so the server's accepts fail with EMFILE for as long as
    // the flood is held, as they would in a process at the usual limit of 1024 under 1,100 connections.
    constexpr size_t kFlood = 1100;
    // Leaves room for the flood plus 512 more descriptors. For example, 20 already open gives a
    // soft limit of 1632.
    const DescriptorLimit room(open_descriptors() + kFlood + 512);
    // If the hard limit clamped the request below what the flood needs, the test stops here
    // instead of failing later for an unrelated reason.
    ASSERT_GE(room.soft(), open_descriptors() + kFlood)
        << "the hard descriptor limit is too low for the flood";
    std::vector<int> flood;
    for (size_t i = 0; i < kFlood; ++i) {
        // Nonblocking, so each connect returns at once even while the server is not accepting.
        const int fd = connect_to(server->port(), false);
        ASSERT_GE(fd, 0) << "flood connection " << i << ": " << std::strerror(errno);
        flood.push_back(fd);
    }
    // Gives the server time to accept the flood before half of it starts sending.
    std::this_thread::sleep_for(300ms);
    // Every second connection sends 22 bytes of a head and then stalls, so the flood mixes silent
    // connections with ones stuck partway through a head.
    for (size_t i = 0; i < flood.size(); i += 2) {
        ::send(flood[i], "GET / HTTP/1.1\r\nHost: ", 22, MSG_NOSIGNAL);
    }
    Clock::time_point closed;
    {
        // Two above what is open now: the server's accepts hit EMFILE for the whole block. Leaving
        // the block restores the raised limit.
        const DescriptorLimit exhausted(open_descriptors() + 2);
        std::this_thread::sleep_for(1s);
        for (const int fd : flood) {
            ::close(fd);
        }
        // Timed right after the closes, so the measurement below covers only how fast the server
        // resumes once descriptors free up.
        closed = Clock::now();
    }
    // Without a connect that gives up: a server that stopped accepting leaves the kernel's queue full.
    const int fd = connect_to(server->port(), false);
    ASSERT_GE(fd, 0);
    // A nonblocking connect reports completion by becoming writable, so waiting for POLLOUT up to
    // 10 s confirms the handshake finished.
    pollfd connected{fd, POLLOUT, 0};
    ASSERT_EQ(::poll(&connected, 1, 10'000), 1) << "not even connected";
    send_all(fd, head("GET", root + ref, {"Connection: close"}));
    const Received answer = receive(fd, 10s);
    ::close(fd);
    // Must stay under 1 s from the flood's closes to the complete answer.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed);
    EXPECT_EQ(answer.status(), 200) << answer.bytes.substr(0, 200);
    EXPECT_EQ(answer.body(), "hello");
    EXPECT_LT(took, 1000ms);
    std::cout << "answered " << took.count() << " ms after the flood's connections closed\n";
}

TEST_F(ServerLimitsTest, ConnectionsPastTheLimitAreClosedAndThePageIsServedAgainOnceTheyGo) {
    start({.total = 40, .per_client = 30});
    const HttpAnswer staged = http_request(server->port(), "POST", root, host,
                                           {kPage, "Content-Type: image/png", "Content-Length: 2"}, "ok");
    ASSERT_EQ(staged.status, 201) << staged.body;
    const std::string ref = json::parse(staged.body)["ref"];
    std::vector<int> held;
    for (int i = 0; i < 60; ++i) {
        held.push_back(connect_to(server->port()));
        ASSERT_GE(held.back(), 0);
    }
    // The ones past this user's share are closed at once, without an answer; the rest stay open.
    size_t closed = 0;
    for (const int fd : held) {
        // Each connection gets 300 ms, one after another. Connections that are held time out with
        // `closed` false; refused ones read as closed with no bytes.
        const Received received = receive(fd, 300ms);
        EXPECT_EQ(received.bytes, "");
        closed += received.closed ? 1 : 0;
    }
    EXPECT_EQ(closed, 30u);
    // This fresh connection is the 61st from the same client, so it too is closed without a word
    // within 1 s.
    EXPECT_EQ(exchange(server->port(), head("GET", root + ref, {}), 1s).bytes, "")
        << "this user's share is used";
    for (const int fd : held) {
        ::close(fd);
    }
    // Once all held connections are closed, an ordinary fetch succeeds again, which shows the
    // server's counts went down as the connections ended.
    const HttpAnswer again = fetch(ref);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "ok");
}

TEST_F(ServerLimitsTest, RequestsThatStallAreClosedAfterTheirTimeout) {
    // Heads must arrive within 400 ms; a body that stops arriving is given 800 ms.
    start({.header_timeout = 400ms, .idle_timeout = 800ms});
    struct Case {
        const char* name;
        std::string sent;
        std::chrono::milliseconds timeout;
    };
    // The first two cases stall in the head and are measured against the header timeout. The two
    // body cases stall after a complete head and are measured against the idle timeout.
    const Case cases[] = {
        {"nothing at all", "", 400ms},
        {"half a head", "GET " + root + "x HTTP/1.1\r\nHost: " + host + "\r\n", 400ms},
        {"half a body", head("POST", root, {"Content-Type: image/png", "Content-Length: 100"}) + "0123456789",
         800ms},
        {"half a chunked body",
         head("POST", root, {"Content-Type: image/png", "Transfer-Encoding: chunked"}) + "a\r\n01234", 800ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connect_to(server->port());
        ASSERT_GE(fd, 0);
        send_all(fd, c.sent);
        const Received received = receive(fd, 10s);
        ::close(fd);
        EXPECT_TRUE(received.closed);
        // A close up to 50 ms early is allowed for timer slack. The 5 s ceiling only rules out a
        // connection that was never closed.
        EXPECT_GE(received.took, c.timeout - 50ms);
        EXPECT_LT(received.took, c.timeout + 5s);
    }
    // A connection kept alive between the page's requests gets the same time for its next head.
    const HttpAnswer staged = http_request(server->port(), "POST", root, host,
                                           {kPage, "Content-Type: image/png", "Content-Length: 2"}, "ok");
    ASSERT_EQ(staged.status, 201);
    // This head has no Connection: close, so after answering, the server keeps the connection and
    // waits for a next head.
    const int fd = connect_to(server->port());
    send_all(fd, head("GET", root + json::parse(staged.body)["ref"].get<std::string>(), {}));
    const Received kept = receive(fd, 10s);
    ::close(fd);
    EXPECT_EQ(kept.status(), 200);
    EXPECT_TRUE(kept.closed);
    // `took` spans the answer plus the wait for the next head, so it cannot fall below the header
    // timeout less the slack.
    EXPECT_GE(kept.took, 400ms - 50ms);
}

TEST_F(ServerLimitsTest, TwoHostHeadersAre400) {
    start();
    // A second Host that repeats the right value is refused just like one that names another host.
    // Each case is tried on both a read and an upload.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"the same twice", "Host: " + host},
        {"another name last", "Host: attacker.example"},
    };
    for (const auto& [name, second] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(http_request(server->port(), "GET", root + "0123", host, {kPage, second}).status, 400);
        const HttpAnswer upload =
            http_request(server->port(), "POST", root, host,
                         {kPage, second, "Content-Type: image/png", "Content-Length: 3"}, "abc");
        EXPECT_EQ(upload.status, 400);
    }
    // No descriptor under the staging folder, so neither refused upload began a staged file.
    EXPECT_EQ(files_in(server->staging_folder()), 0u) << "nothing staged";
}

TEST_F(ServerLimitsTest, AnUploadPastTheLimitIsAnswered413BeforeItsBody) {
    start();
    // The head alone; a client that waits for an early answer sends no body.
    const std::string too_large = std::to_string((uint64_t{128} << 20) + 1);
    const Received received = exchange(
        server->port(), head("POST", root, {"Content-Type: image/png", "Content-Length: " + too_large}), 5s);
    EXPECT_EQ(received.status(), 413) << received.bytes;
    EXPECT_EQ(received.body(), std::string(kUploadTooLargeText));
    // The refusal still carries the page's origin, so the page can read the 413.
    EXPECT_NE(received.bytes.find("Access-Control-Allow-Origin: vistaloom://app"), std::string::npos);
    // The server closes after refusing, since it will not read the announced body.
    EXPECT_TRUE(received.closed);
    EXPECT_LT(received.took, 5s);
    // A client that sends its body anyway still gets the answer.
    const HttpAnswer sent = http_request(server->port(), "POST", root, host,
                                         {kPage, "Content-Type: image/png", "Content-Length: 200000000"},
                                         std::string(1 << 20, 'x'));
    EXPECT_EQ(sent.status, 413);
}

TEST_F(ServerLimitsTest, BadChunkSizesAre400AndStageNothing) {
    start();
    // The head only; each case appends its chunked body.
    const std::string upload = head("POST", root, {"Content-Type: image/png", "Transfer-Encoding: chunked"});
    // "past 64 bits" has 17 hex digits, too many for a 64-bit size. In "longer than its size", 3
    // bytes are declared but "hello" follows, so no line end comes after the third byte. "a line
    // too long" still has the value 5, and only the length of its line is at fault.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"not hex", "5\r\nhello\r\nzz\r\nworld\r\n0\r\n\r\n"},
        {"first line not hex", "zz\r\nhello\r\n0\r\n\r\n"},
        {"empty", "\r\nhello\r\n0\r\n\r\n"},
        {"negative", "-1\r\nhello\r\n0\r\n\r\n"},
        {"with 0x", "0x5\r\nhello\r\n0\r\n\r\n"},
        {"space first", " 5\r\nhello\r\n0\r\n\r\n"},
        {"a plus sign", "+5\r\nhello\r\n0\r\n\r\n"},
        {"junk after", "5x\r\nhello\r\n0\r\n\r\n"},
        {"past 64 bits", "10000000000000005\r\nhello\r\n0\r\n\r\n"},
        {"a control in the extension", "5;a\x01\r\nhello\r\n0\r\n\r\n"},
        {"longer than its size", "3\r\nhello\r\n0\r\n\r\n"},
        {"a line too long", std::string(200, '0') + "5\r\nhello\r\n0\r\n\r\n"},
    };
    for (const auto& [name, body] : bad) {
        SCOPED_TRACE(name);
        const Received received = exchange(server->port(), upload + body, 5s);
        EXPECT_EQ(received.status(), 400) << received.bytes.substr(0, 300);
        // No "ref" key appears in the reply, so nothing was reported as staged.
        EXPECT_EQ(received.bytes.find("\"ref\""), std::string::npos);
        EXPECT_TRUE(received.closed);
    }
    // An upload's file goes with its request, once the server lets go of it after the answer.
    for (int i = 0; i < 40 && files_in(server->staging_folder()) > 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(files_in(server->staging_folder()), 0u) << "nothing staged";

    // Chunk extensions, upper-case digits and lines ended by LF alone are well formed.
    const Received good =
        exchange(server->port(), upload + "2;name=value\r\nhe\r\nA\nllo world!\n0\r\n\r\n", 5s);
    ASSERT_EQ(good.status(), 201) << good.bytes;
    const std::string ref = json::parse(good.body())["ref"];
    EXPECT_EQ(fetch(ref).body, "hello world!");
}
