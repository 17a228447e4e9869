#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vistaloom::testing {

struct HttpAnswer {
    int status = 0;
    std::map<std::string, std::string> headers; ///< names in lower case
    std::string body;

    std::string header(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

/// One HTTP/1.1 request to 127.0.0.1:`port` over a plain socket, written exactly as given (so a test can
/// send any Host header, method or target), read to the end of the connection. `body` follows the
/// headers as it is; the headers that frame it are the caller's to give.
HttpAnswer http_request(uint16_t port, const std::string& method, const std::string& target,
                        const std::string& host, const std::vector<std::string>& extra_headers = {},
                        const std::string& body = {});

/// GET of an absolute "http://127.0.0.1:<port>/…" URL with its own Host header.
HttpAnswer http_get(const std::string& url, const std::vector<std::string>& extra_headers = {});

} // namespace vistaloom::testing
