#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vistaloom {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks), decoded strictly: the text must be
// a whole number of padded quanta with nothing else inside, and the unused low bits of the last symbol
// must be zero, so every byte string has exactly one accepted text.

/// Length of the base64 text of `byte_count` bytes.
constexpr size_t base64_encoded_size(size_t byte_count) {
    return (byte_count + 2) / 3 * 4;
}

/// Writes the base64 text of `bytes` to `out`, which must have room for base64_encoded_size(bytes.size())
/// characters; returns that count. Lets a caller splice the text straight into a larger answer.
size_t base64_encode_into(std::string_view bytes, char* out);

/// The base64 text of `bytes`.
std::string base64_encode(std::string_view bytes);

/// The number of bytes a valid `text` decodes to. For any text, base64_decode_into writes at most this
/// many bytes, so it is also the size of the buffer to give it.
size_t base64_decoded_size(std::string_view text);

/// Decodes `text` into `out` (room for base64_decoded_size(text) bytes) in one pass and returns the
/// number of bytes written, or a failure text. After a failure `out` holds an unspecified prefix.
std::expected<size_t, std::string> base64_decode_into(std::string_view text, char* out);

/// The bytes of `text`, or a failure text such as "base64 长度必须是 4 的倍数".
std::expected<std::string, std::string> base64_decode(std::string_view text);

} // namespace vistaloom
