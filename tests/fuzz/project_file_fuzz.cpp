// libFuzzer target for the board-file reader: a .vistaloom file comes from anywhere on disk (mail,
// downloads, another machine), so its ZIP structure, the central-directory reader that serves stored
// pictures in place, and the JSON inside are all untrusted.

#include "project/container.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <simdjson.h>

using namespace vistaloom;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Whether two parsed values say the same thing. Numbers are compared by value, not by how they are
// written: the writer may print an integral double as digits that read back as an integer, and
// simdjson reads "-0" as the integer 0, which the page (JavaScript numbers) cannot tell apart anyway.
bool same_value(simdjson::dom::element a, simdjson::dom::element b) {
    using Type = simdjson::dom::element_type;
    const auto is_number = [](Type t) { return t == Type::INT64 || t == Type::UINT64 || t == Type::DOUBLE; };
    if (is_number(a.type()) && is_number(b.type())) {
        if (a.type() == b.type() && a.type() == Type::INT64) {
            return int64_t(a) == int64_t(b);
        }
        if (a.type() == b.type() && a.type() == Type::UINT64) {
            return uint64_t(a) == uint64_t(b);
        }
        return double(a) == double(b);
    }
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case Type::OBJECT: {
        const simdjson::dom::object x(a);
        const simdjson::dom::object y(b);
        if (x.size() != y.size()) {
            return false;
        }
        auto other = y.begin();
        for (auto [key, value] : x) {
            if (key != other.key() || !same_value(value, other.value())) {
                return false;
            }
            ++other;
        }
        return true;
    }
    case Type::ARRAY: {
        const simdjson::dom::array x(a);
        const simdjson::dom::array y(b);
        if (x.size() != y.size()) {
            return false;
        }
        auto other = y.begin();
        for (simdjson::dom::element value : x) {
            if (!same_value(value, *other)) {
                return false;
            }
            ++other;
        }
        return true;
    }
    case Type::STRING:
        return std::string_view(a) == std::string_view(b);
    case Type::BOOL:
        return bool(a) == bool(b);
    default:
        return true; // null
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto decoded = decode_project_file(input);
    if (!decoded) {
        // The page shows this text to the user: a failure must say why.
        check(!decoded.error().empty(), "a failure has a text");
        return 0;
    }

    // The answer is spliced into the reply to the page without another parse, so it must be JSON as
    // it stands.
    const std::string& json = decoded->json;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const auto parsed = parser.parse(json.data(), json.size()).get(root);
    if (parsed != simdjson::SUCCESS) {
        std::fprintf(stderr, "answer: %.200s\n", json.c_str());
    }
    check(parsed == simdjson::SUCCESS, "the answer parses as JSON");

    // The answer is in canonical form (sorted keys, the first of duplicate keys, data URLs inline) and
    // is itself a readable plain JSON board: reading it again must give the same board. A difference
    // means the writer emits text that does not mean what it read.
    const auto again = decode_project_file(json);
    check(again.has_value(), "the answer reads as a board");
    simdjson::dom::parser again_parser;
    simdjson::dom::element again_root;
    check(again_parser.parse(again->json.data(), again->json.size()).get(again_root) == simdjson::SUCCESS,
          "the second answer parses as JSON");
    check(same_value(root, again_root), "reading the answer again gives the same board");
    return 0;
}
