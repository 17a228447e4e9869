/*
 * A bare HTTP/1.1 client for tests against a loopback server. http_request writes the request
 * verbatim with Connection: close and reads until the server closes. It then splits the reply into
 * status, lower-cased headers and body, undoing chunked transfer encoding. http_get derives port,
 * target and Host from a loopback URL and calls it. Failures are reported with ADD_FAILURE and
 * return an answer with status 0, so the test carries on.
 */
#include "tests/support/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vistaloom::testing {

namespace {

// Lower-cases header names and values so they match in any case. The cast to unsigned char keeps
// bytes above 127 from reaching tolower as negative values.
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Joins the chunk data: each chunk is a hex size line, that many bytes and a CRLF, and a zero size
// or a missing line ends the body. For 3\r\nabc\r\n0\r\n\r\n, size 3 adds abc, at moves to 8 and
// the 0 line stops the loop.
std::string dechunked(const std::string& body) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t line_end = body.find("\r\n", at);
        if (line_end == std::string::npos) {
            return out;
        }
        const size_t size = std::stoul(body.substr(at, line_end - at), nullptr, 16);
        if (size == 0) {
            return out;
        }
        out += body.substr(line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
}

} // namespace

HttpAnswer http_request(uint16_t port, const std::string& method, const std::string& target,
                        const std::string& host, const std::vector<std::string>& extra_headers,
                        const std::string& body) {
    HttpAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
        if (fd >= 0) {
            ::close(fd);
        }
        return answer;
    }
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    for (const std::string& header : extra_headers) {
        request += header + "\r\n";
    }
    request += "\r\n";
    request += body;
    for (size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL makes a peer that closed early show up here as an error instead of a
        // SIGPIPE that ends the test process.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    std::string raw;
    char buffer[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        raw.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);

    const size_t head_end = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.1 ") || head_end == std::string::npos) {
        ADD_FAILURE() << "not an HTTP answer: " << raw.substr(0, 200);
        return answer;
    }
    // The three status digits sit at offsets 9 to 11, right after "HTTP/1.1 ". A repeated header
    // name keeps its last value.
    answer.status = std::stoi(raw.substr(9, 3));
    size_t at = raw.find("\r\n") + 2;
    while (at < head_end) {
        const size_t end = raw.find("\r\n", at);
        const std::string line = raw.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const size_t value = line.find_first_not_of(' ', colon + 1);
            answer.headers[lower(line.substr(0, colon))] =
                value == std::string::npos ? "" : line.substr(value);
        }
        at = end + 2;
    }
    answer.body = raw.substr(head_end + 4);
    if (lower(answer.header("transfer-encoding")) == "chunked") {
        answer.body = dechunked(answer.body);
    }
    return answer;
}

HttpAnswer http_get(const std::string& url, const std::vector<std::string>& extra_headers) {
    const std::string prefix = "http://127.0.0.1:";
    if (!url.starts_with(prefix)) {
        ADD_FAILURE() << "not a loopback URL: " << url;
        return {};
    }
    const size_t slash = url.find('/', prefix.size());
    const std::string port = url.substr(prefix.size(), slash - prefix.size());
    return http_request(static_cast<uint16_t>(std::stoi(port)), "GET", url.substr(slash), "127.0.0.1:" + port,
                        extra_headers);
}

} // namespace vistaloom::testing
