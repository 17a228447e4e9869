#pragma once

#include <cstddef>
#include <string_view>

namespace vistaloom {

// Characters with the Unicode White_Space property, in UTF-8. Names and pasted base64 arrive from the
// page, where a no-break or ideographic space is as easy to type as an ASCII one, so trimming only
// ASCII would leave them in.

/// Byte length of the White_Space character that `text` begins with, or 0.
inline size_t leading_white_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = b(0);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    if (c == 0xC2 && text.size() >= 2) {
        return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0; // U+0085, U+00A0
    }
    if (text.size() < 3) {
        return 0;
    }
    const unsigned char c1 = b(1);
    const unsigned char c2 = b(2);
    if (c == 0xE1) {
        return c1 == 0x9A && c2 == 0x80 ? 3 : 0; // U+1680
    }
    if (c == 0xE2 && c1 == 0x80) {
        // U+2000..U+200A, U+2028, U+2029, U+202F
        return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
    }
    if (c == 0xE2 && c1 == 0x81) {
        return c2 == 0x9F ? 3 : 0; // U+205F
    }
    if (c == 0xE3) {
        return c1 == 0x80 && c2 == 0x80 ? 3 : 0; // U+3000
    }
    return 0;
}

/// Byte length of the White_Space character that `text` ends with, or 0.
inline size_t trailing_white_space(std::string_view text) {
    // Every White_Space sequence is 1 to 3 bytes long and none is a suffix of another, so trying each
    // length on the tail finds it.
    for (size_t len = 1; len <= 3 && len <= text.size(); ++len) {
        if (leading_white_space(text.substr(text.size() - len)) == len) {
            return len;
        }
    }
    return 0;
}

/// `text` without White_Space characters at either end.
inline std::string_view trim_white_space(std::string_view text) {
    while (const size_t n = leading_white_space(text)) {
        text.remove_prefix(n);
    }
    while (const size_t n = trailing_white_space(text)) {
        text.remove_suffix(n);
    }
    return text;
}

} // namespace vistaloom
