#include "base/json_parse.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>

namespace vistaloom {

size_t json_string_end(std::string_view text, size_t open) {
    size_t at = open + 1;
    for (;;) {
        const void* found = std::memchr(text.data() + at, '"', text.size() - at);
        if (found == nullptr) {
            return std::string_view::npos;
        }
        const size_t quote = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        size_t backslashes = 0;
        while (quote - backslashes > open + 1 && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote;
        }
        at = quote + 1;
    }
}

namespace {

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether `token` is an integer literal that neither a signed nor an unsigned 64-bit integer holds.
bool is_wide_integer(std::string_view token) {
    if (token.find_first_of(".eE") != std::string_view::npos) {
        return false;
    }
    std::errc error{};
    if (token.starts_with('-')) {
        int64_t value = 0;
        error = std::from_chars(token.data(), token.data() + token.size(), value).ec;
    } else {
        uint64_t value = 0;
        error = std::from_chars(token.data(), token.data() + token.size(), value).ec;
    }
    return error == std::errc::result_out_of_range;
}

// `text` with ".0" after each integer that no 64-bit integer holds, which makes it a double to the
// parser; nothing when there is none. Strings are passed over whole.
std::optional<std::string> with_wide_integers_as_doubles(std::string_view text) {
    std::string out;
    bool widened = false;
    size_t copied = 0; // text[0, copied) is already in `out`
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            const size_t close = json_string_end(text, at);
            if (close == std::string_view::npos) {
                break; // unterminated: the parser says so
            }
            at = close + 1;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++at;
            continue;
        }
        const size_t start = at;
        while (at < text.size() && is_number_char(text[at])) {
            ++at;
        }
        if (is_wide_integer(text.substr(start, at - start))) {
            out.append(text.substr(copied, at - copied));
            out += ".0";
            copied = at;
            widened = true;
        }
    }
    if (!widened) {
        return std::nullopt;
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace

simdjson::simdjson_result<simdjson::dom::element> parse_json(simdjson::dom::parser& parser, const char* data,
                                                             size_t size, bool padded) {
    auto parsed = parser.parse(data, size, !padded);
    if (parsed.error() != simdjson::NUMBER_ERROR) {
        return parsed;
    }
    // Only a document that fails on a number is looked through, so the common case costs nothing.
    auto widened = with_wide_integers_as_doubles(std::string_view(data, size));
    if (!widened) {
        return parsed;
    }
    // The parsed document holds copies of its strings, so the widened text can go once it is parsed.
    return parser.parse(widened->data(), widened->size(), true);
}

simdjson::simdjson_result<simdjson::dom::element> parse_json(simdjson::dom::parser& parser,
                                                             const std::string& text) {
    return parse_json(parser, text.data(), text.size(),
                      text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING);
}

} // namespace vistaloom
