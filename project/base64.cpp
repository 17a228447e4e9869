#include "project/base64.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vistaloom {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two symbols per entry, indexed by 12 bits of input: half the table look-ups of one symbol at a time.
constexpr auto symbol_pairs = [] {
    std::array<char, 4096 * 2> pairs{};
    for (size_t v = 0; v < 4096; ++v) {
        pairs[2 * v] = alphabet[v >> 6];
        pairs[2 * v + 1] = alphabet[v & 63];
    }
    return pairs;
}();

// One table per position in a quantum, holding the symbol's 6 bits already shifted into place, so a
// quantum is four look-ups OR-ed together. Anything outside the alphabet (including "=") sets bits above
// the 24 data bits, and one comparison per quantum catches it.
constexpr uint32_t invalid_symbol = 0xFF000000;

constexpr auto make_decode_table(unsigned shift) {
    std::array<uint32_t, 256> table{};
    table.fill(invalid_symbol);
    for (size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<uint32_t>(i) << shift;
    }
    return table;
}

constexpr auto decode0 = make_decode_table(18);
constexpr auto decode1 = make_decode_table(12);
constexpr auto decode2 = make_decode_table(6);
constexpr auto decode3 = make_decode_table(0);

uint32_t symbol_value(char c) {
    return decode3[static_cast<unsigned char>(c)];
}

bool is_symbol(char c) {
    return symbol_value(c) != invalid_symbol;
}

std::string invalid_character(size_t index) {
    return "base64 解码失败: 第 " + std::to_string(index + 1) + " 个字符无效";
}

std::string bad_padding() {
    return "base64 末尾的填充无效";
}

std::string nonzero_unused_bits(size_t index) {
    return "base64 末尾不规范: 第 " + std::to_string(index + 1) + " 个字符的未用位必须为 0";
}

// The first character of the quantum at `start` that is outside the alphabet.
std::string quantum_failure(std::string_view text, size_t start) {
    size_t i = start;
    while (is_symbol(text[i])) {
        ++i;
    }
    return invalid_character(i);
}

} // namespace

size_t base64_encode_into(std::string_view bytes, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    char* const begin = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        const size_t high = v >> 12;
        const size_t low = v & 0xFFF;
        std::memcpy(out, &symbol_pairs[2 * high], 2);
        std::memcpy(out + 2, &symbol_pairs[2 * low], 2);
        out += 4;
    }
    if (n - i == 1) {
        const uint32_t v = uint32_t{in[i]} << 16;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (n - i == 2) {
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = '=';
    }
    return static_cast<size_t>(out - begin);
}

std::string base64_encode(std::string_view bytes) {
    std::string text;
    text.resize_and_overwrite(base64_encoded_size(bytes.size()),
                              [&](char* out, size_t) { return base64_encode_into(bytes, out); });
    return text;
}

size_t base64_decoded_size(std::string_view text) {
    // Only the last quantum may be short, and only when it ends in "=" or "==".
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const size_t quanta = text.size() / 4;
    return quanta * 3 > padding ? quanta * 3 - padding : 0;
}

std::expected<size_t, std::string> base64_decode_into(std::string_view text, char* out) {
    const size_t n = text.size();
    if (n % 4 != 0) {
        return std::unexpected("base64 长度必须是 4 的倍数");
    }
    if (n == 0) {
        return 0;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* const begin = out;

    // Every quantum but the last is four symbols.
    const size_t body = n - 4;
    for (size_t i = 0; i < body; i += 4) {
        const uint32_t v = decode0[in[i]] | decode1[in[i + 1]] | decode2[in[i + 2]] | decode3[in[i + 3]];
        if (v >= 0x01000000) {
            return std::unexpected(quantum_failure(text, i));
        }
        out[0] = static_cast<char>(v >> 16);
        out[1] = static_cast<char>(v >> 8);
        out[2] = static_cast<char>(v);
        out += 3;
    }

    // The last quantum: "xx==", "xxx=" or "xxxx". Nothing of it is written until all of it is checked,
    // which keeps the output within base64_decoded_size.
    const size_t last = body;
    const char c2 = text[last + 2];
    const char c3 = text[last + 3];
    for (size_t i = last; i < last + 2; ++i) {
        if (!is_symbol(text[i])) {
            return std::unexpected(invalid_character(i));
        }
    }
    const uint32_t head = symbol_value(text[last]) << 18 | symbol_value(text[last + 1]) << 12;
    if (c2 == '=') {
        if (c3 != '=') {
            return std::unexpected(bad_padding());
        }
        if ((head & 0xFFFF) != 0) {
            return std::unexpected(nonzero_unused_bits(last + 1));
        }
        *out++ = static_cast<char>(head >> 16);
        return static_cast<size_t>(out - begin);
    }
    if (!is_symbol(c2)) {
        return std::unexpected(invalid_character(last + 2));
    }
    const uint32_t three = head | symbol_value(c2) << 6;
    if (c3 == '=') {
        if ((three & 0xFF) != 0) {
            return std::unexpected(nonzero_unused_bits(last + 2));
        }
        out[0] = static_cast<char>(three >> 16);
        out[1] = static_cast<char>(three >> 8);
        return static_cast<size_t>(out + 2 - begin);
    }
    if (!is_symbol(c3)) {
        return std::unexpected(invalid_character(last + 3));
    }
    const uint32_t v = three | symbol_value(c3);
    out[0] = static_cast<char>(v >> 16);
    out[1] = static_cast<char>(v >> 8);
    out[2] = static_cast<char>(v);
    return static_cast<size_t>(out + 3 - begin);
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    std::string bytes;
    std::string error;
    // resize_and_overwrite skips zero-filling a buffer that is about to be written anyway.
    bytes.resize_and_overwrite(base64_decoded_size(text), [&](char* out, size_t) -> size_t {
        auto written = base64_decode_into(text, out);
        if (!written) {
            error = std::move(written.error());
            return 0;
        }
        return *written;
    });
    if (!error.empty()) {
        return std::unexpected(std::move(error));
    }
    return bytes;
}

} // namespace vistaloom
