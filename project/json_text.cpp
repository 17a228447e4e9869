/*
 * Turns simdjson DOM values back into JSON text, with object keys sorted by byte order at every
 * depth. write clears the key path and descends through write_value. While a child is written,
 * write_value keeps its object key, or "[]" for an array item, on m_path, so the hook sees the
 * route to every object. A hook that returns true has written the object itself and may call
 * write_members with its own members. Otherwise the object's members go to write_members, which
 * sorts them, drops repeated keys and writes them. String values pass through the optional
 * resolver, and numbers keep their integer or double form.
 */
#include "project/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vistaloom {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0; // start of the current run of characters that need no escape
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes 0x80 and above pass unchanged, so UTF-8 sequences are copied as they are; only
        // control bytes, the quote and the backslash end a run.
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // The unescaped run is flushed before each escape, so plain text is appended in whole
        // chunks rather than byte by byte.
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    // This appends the tail after the last escape, or the whole text when nothing needed escaping.
    out.append(text.substr(run));
    out.push_back('"');
}

namespace {

void append_number(std::string& out, simdjson::dom::element value) {
    // 64 bytes are more than the longest text std::to_chars gives for an int64, a uint64 or a
    // double, so the buffer cannot run short.
    char buffer[64];
    std::to_chars_result result{};
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        result = std::to_chars(buffer, buffer + sizeof buffer, int64_t(value));
        break;
    case simdjson::dom::element_type::UINT64:
        result = std::to_chars(buffer, buffer + sizeof buffer, uint64_t(value));
        break;
    default: {
        const double d = double(value);
        // Shortest text that reads back as the same number.
        result = std::to_chars(buffer, buffer + sizeof buffer, d);
        // Beyond the integer range the shortest text can be bare digits, which readers that keep
        // integers exact refuse or read as an integer other than this double (Python's json reads
        // 18446744073709552000 for 2^64); the exponent form reads back as the same double everywhere.
        if (d >= 0x1p64 || d < -0x1p63) {
            result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
        }
        break;
    }
    }
    out.append(buffer, result.ptr);
}

} // namespace

void JsonWriter::newline(std::string& out, int depth) const {
    if (m_pretty) {
        out.push_back('\n');
        // Each depth level adds two spaces. In compact mode nothing is written, so the output has
        // no white space between tokens.
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }
}

void JsonWriter::write(std::string& out, simdjson::dom::element value) {
    // Clearing the path makes every write start from an empty key route, even when this writer has
    // been used before.
    m_path.clear();
    write_value(out, value, 0);
}

void JsonWriter::write_members(std::string& out, std::vector<JsonMember> members, int depth) {
    // stable_sort keeps equal keys in their incoming order, which lets the loop below keep the
    // first of each.
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    // A key given twice keeps its first value: every lookup in the shell (the shape check included)
    // sees the first, so the file must say the same.
    std::vector<JsonMember> unique;
    unique.reserve(members.size());
    for (JsonMember& member : members) {
        // After sorting, equal keys sit next to each other, so comparing with the last kept member
        // finds every repeat: keys b(1), a, b(2) keep a and b(1).
        if (unique.empty() || unique.back().key != member.key) {
            unique.push_back(std::move(member));
        }
    }
    members = std::move(unique);
    // An object with no members writes "{}" with no newline, even in pretty mode.
    if (members.empty()) {
        out += "{}";
        return;
    }
    out.push_back('{');
    bool first = true;
    for (JsonMember& member : members) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        newline(out, depth + 1);
        append_json_string(out, member.key);
        out += m_pretty ? ": " : ":";
        // A member with write set appends its own text, and m_path is not extended for it.
        if (member.write) {
            member.write(out);
        } else {
            // The key is pushed before descending and popped after, so m_path matches the route to
            // the value being written.
            m_path.push_back(member.key);
            write_value(out, member.value, depth + 1);
            m_path.pop_back();
        }
    }
    newline(out, depth);
    out.push_back('}');
}

void JsonWriter::write_value(std::string& out, simdjson::dom::element value, int depth) {
    switch (value.type()) {
    case simdjson::dom::element_type::OBJECT: {
        const simdjson::dom::object object(value);
        if (m_hook && m_hook(*this, out, m_path, object, depth)) {
            return;
        }
        std::vector<JsonMember> members;
        members.reserve(object.size());
        for (auto [key, member] : object) {
            members.push_back({key, member, {}});
        }
        write_members(out, std::move(members), depth);
        return;
    }
    case simdjson::dom::element_type::ARRAY: {
        const simdjson::dom::array array(value);
        if (array.size() == 0) {
            out += "[]";
            return;
        }
        out.push_back('[');
        bool first = true;
        for (simdjson::dom::element item : array) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            newline(out, depth + 1);
            // Array items add "[]" rather than their index, so all items of one array share a
            // single path.
            m_path.emplace_back("[]");
            write_value(out, item, depth + 1);
            m_path.pop_back();
        }
        newline(out, depth);
        out.push_back(']');
        return;
    }
    case simdjson::dom::element_type::STRING:
        // With a resolver set, every string value goes through it; object keys do not, because
        // they are written directly by write_members.
        append_json_string(out, m_resolve ? m_resolve(std::string_view(value)) : std::string_view(value));
        return;
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
        // All three number types share append_number, which chooses the text form from the
        // element's own type.
        append_number(out, value);
        return;
    case simdjson::dom::element_type::BOOL:
        out += bool(value) ? "true" : "false";
        return;
    case simdjson::dom::element_type::NULL_VALUE:
        out += "null";
        return;
    }
}

} // namespace vistaloom
