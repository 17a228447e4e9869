#pragma once
// JSON as JavaScript reads it. JavaScript holds every number as a double and writes one beyond the
// 64-bit integer range as bare digits (2^64 as 18446744073709552000), which simdjson refuses, as no
// 64-bit integer holds it. Here such a number is read as the double JavaScript reads, so a board the
// page wrote never fails to parse for a number in it.

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vistaloom {

/// Parses the `size` bytes at `data` with `parser`. `padded`: simdjson::SIMDJSON_PADDING readable bytes
/// follow them, so they are parsed where they lie. An integer that no 64-bit integer holds is read as
/// the nearest double; every other fault is simdjson's.
simdjson::simdjson_result<simdjson::dom::element> parse_json(simdjson::dom::parser& parser, const char* data,
                                                             size_t size, bool padded = false);
/// The same for a string, parsed where it lies when its capacity leaves room for the padding.
simdjson::simdjson_result<simdjson::dom::element> parse_json(simdjson::dom::parser& parser,
                                                             const std::string& text);

/// The index of the quote that closes the JSON string opening at `open` (the index of its quote), or
/// npos when it is not closed.
size_t json_string_end(std::string_view text, size_t open);

} // namespace vistaloom
