#pragma once
// Writing JSON text from parsed values: objects with their keys in ascending byte order at every depth,
// either pretty-printed (two spaces, one member per line, no final newline) or compact. Values that must
// change on the way out (asset records) are rewritten through a hook instead of building a new tree, so
// multi-megabyte strings are copied once, straight into the output.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_resolver.h"

#include <simdjson.h>

namespace vistaloom {

/// Appends `text` as a JSON string literal (with quotes).
void append_json_string(std::string& out, std::string_view text);

/// One member of a rewritten object: either a parsed value kept as it is, or text written by `write`.
struct JsonMember {
    std::string_view key;
    simdjson::dom::element value;            // used when `write` is empty
    std::function<void(std::string&)> write; // appends the member's JSON value
};

/// Lets the caller replace how an object inside the value is written. Called for every object with the
/// path of keys leading to it; returning true means the hook wrote the object itself.
class JsonWriter {
public:
    explicit JsonWriter(bool pretty) : m_pretty(pretty) {}

    using ObjectHook =
        std::function<bool(JsonWriter& writer, std::string& out, const std::vector<std::string_view>& path,
                           simdjson::dom::object object, int depth)>;
    void set_object_hook(ObjectHook hook) { m_hook = std::move(hook); }
    /// Every string value is written as `resolve` gives it (large strings lifted out of a request).
    void set_string_resolver(StringResolver resolve) { m_resolve = std::move(resolve); }

    void write(std::string& out, simdjson::dom::element value);
    /// Writes an object from members (sorted here) at the given depth; for hooks.
    void write_members(std::string& out, std::vector<JsonMember> members, int depth);

private:
    void write_value(std::string& out, simdjson::dom::element value, int depth);
    void newline(std::string& out, int depth) const;

    bool m_pretty;
    ObjectHook m_hook;
    StringResolver m_resolve;
    std::vector<std::string_view> m_path;
};

} // namespace vistaloom
