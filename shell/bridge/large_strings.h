#pragma once
// Data URLs of hundreds of megabytes arrive inside request bodies. A JSON tree would copy each of them
// (and touch as much fresh memory again), so before parsing they are lifted out: the text that is
// parsed holds a short marker in their place, and the marker resolves to a view into the body.

#include "base/string_resolver.h"
#include "shell/bridge/request_body.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

class LargeStrings {
public:
    /// String values at least this long that start with "data:" are lifted out.
    static constexpr size_t kThreshold = 16 * 1024;

    /// Scans `body` (which must outlive this object). Answers the JSON text to parse instead of the
    /// body when something was lifted out, or nothing when the body can be parsed as it is. Fails when a
    /// lifted string is not valid JSON string content (control characters, invalid UTF-8).
    std::expected<std::optional<RequestBody>, std::string> lift(std::string_view body);

    std::string_view resolve(std::string_view value) const;
    bool empty() const { return m_views.empty(); }

private:
    std::string m_marker; // "\x01" + a per-request nonce + ":"
    std::vector<std::string_view> m_views;
};

} // namespace vistaloom
