#include "shell/bridge/large_strings.h"

#include "base/json_parse.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>

namespace vistaloom {

namespace {

bool is_plain_string_content(std::string_view text) {
    // Escapes are left to the parser. This runs over every byte of data URLs of many megabytes, so it
    // tests eight bytes at a time: a word holds a byte below n exactly when (w - n*ones) & ~w & highs
    // is non-zero (n <= 128), and a backslash is a zero byte of w ^ (92 * ones).
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highs = 0x8080808080808080;
    const auto has_byte_below = [&](uint64_t w, uint64_t n) { return ((w - ones * n) & ~w & highs) != 0; };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, text.data() + i, 8);
        if (has_byte_below(w, 0x20) || has_byte_below(w ^ (ones * '\\'), 1)) {
            return false;
        }
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

std::expected<std::optional<RequestBody>, std::string> LargeStrings::lift(std::string_view body) {
    std::string compact;
    size_t copied = 0; // body[0, copied) is already in `compact`
    size_t at = 0;
    while (at < body.size()) {
        const void* found = std::memchr(body.data() + at, '"', body.size() - at);
        if (found == nullptr) {
            break;
        }
        const size_t open = static_cast<size_t>(static_cast<const char*>(found) - body.data());
        const size_t close = json_string_end(body, open);
        if (close == std::string_view::npos) {
            break; // unterminated: the parser will say so
        }
        at = close + 1;
        const std::string_view value = body.substr(open + 1, close - open - 1);
        if (value.size() < kThreshold || !value.starts_with("data:")) {
            continue;
        }
        // Keys stay where they are: only values are lifted.
        size_t next = close + 1;
        while (next < body.size() &&
               (body[next] == ' ' || body[next] == '\t' || body[next] == '\n' || body[next] == '\r')) {
            ++next;
        }
        if (next < body.size() && body[next] == ':') {
            continue;
        }
        if (!is_plain_string_content(value)) {
            continue;
        }
        if (!simdjson::validate_utf8(value.data(), value.size())) {
            return std::unexpected(std::string("字符串不是有效的 UTF-8"));
        }
        if (m_marker.empty()) {
            std::random_device random;
            char nonce[17];
            std::snprintf(nonce, sizeof nonce, "%08x%08x", random(), random());
            m_marker = std::string("\x01") + nonce + ":";
        }
        compact.append(body.substr(copied, open - copied));
        compact += "\"\\u0001";
        compact.append(m_marker, 1);
        compact += std::to_string(m_views.size());
        compact += '"';
        copied = close + 1;
        m_views.push_back(value);
    }
    if (m_views.empty()) {
        return std::optional<RequestBody>();
    }
    compact.append(body.substr(copied));
    return std::optional<RequestBody>(RequestBody::copy_of(compact));
}

std::string_view LargeStrings::resolve(std::string_view value) const {
    if (m_views.empty() || !value.starts_with(m_marker)) {
        return value;
    }
    const std::string_view digits = value.substr(m_marker.size());
    size_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc() || end != digits.data() + digits.size() || index >= m_views.size()) {
        return value;
    }
    return m_views[index];
}

} // namespace vistaloom
