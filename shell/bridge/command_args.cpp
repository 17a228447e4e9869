/*
 * Turns one request body into a read-only argument object. parse lifts large data-URL strings out
 * of the body, parses either the compact text or the body itself with simdjson, and keeps body,
 * lifted views, parser and root object together in one heap Impl. Every accessor goes through find
 * and passes string results through LargeStrings::resolve, so a marker comes back as its original
 * text.
 */
#include "shell/bridge/command_args.h"

#include "base/json_parse.h"
#include "shell/bridge/large_strings.h"

#include <simdjson.h>

namespace vistaloom {

// Parsing in place reads past the end of the text, so every RequestBody must carry at least
// simdjson's padding.
static_assert(RequestBody::kPadding >= simdjson::SIMDJSON_PADDING);

// The views in large point into body, and object is usable only while parser lives, so these
// members must stay together and parser must not be reused.
struct CommandArgs::Impl {
    RequestBody body;
    LargeStrings large;
    RequestBody compact; // what was parsed when large strings were lifted out of `body`
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    bool empty = true;
};

CommandArgs::CommandArgs(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CommandArgs::CommandArgs(CommandArgs&&) noexcept = default;
CommandArgs& CommandArgs::operator=(CommandArgs&&) noexcept = default;
CommandArgs::~CommandArgs() = default;

std::optional<CommandArgs> CommandArgs::parse(RequestBody body, std::string* error) {
    auto impl = std::make_unique<Impl>();
    // Blank text of spaces, tabs, CR or LF means no arguments, and the parser never runs.
    if (body.view().find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return CommandArgs(std::move(impl));
    }
    // The body is moved into Impl before lifting, so the views that lift records point into
    // storage that lives as long as this object, not into the parameter.
    impl->body = std::move(body);
    auto lifted = impl->large.lift(impl->body.view());
    if (!lifted) {
        *error = "请求不是有效的 JSON: " + lifted.error();
        return std::nullopt;
    }
    if (*lifted) {
        impl->compact = std::move(**lifted);
    }
    const RequestBody& text = *lifted ? impl->compact : impl->body;
    simdjson::dom::element root;
    // The text carries the parser's padding, so it is parsed where it lies.
    if (auto err = parse_json(impl->parser, text.data(), text.size(), true).get(root); err) {
        *error = std::string("请求不是有效的 JSON: ") + simdjson::error_message(err);
        return std::nullopt;
    }
    // A literal null root counts as no arguments, like blank text, so empty stays true.
    if (root.is_null()) {
        return CommandArgs(std::move(impl));
    }
    if (root.get_object().get(impl->object) != simdjson::SUCCESS) {
        *error = "参数必须是一个 JSON 对象";
        return std::nullopt;
    }
    impl->empty = false;
    return CommandArgs(std::move(impl));
}

namespace {
// Shared by every accessor: a missing key and an argument-less request both answer nothing, and
// object is never read while empty is true.
std::optional<simdjson::dom::element> find(bool empty, simdjson::dom::object object, std::string_view key) {
    if (empty) {
        return std::nullopt;
    }
    simdjson::dom::element value;
    if (object.at_key(key).get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return value;
}

CommandArgs::Kind kind_of(const simdjson::dom::element& e) {
    switch (e.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        return CommandArgs::Kind::Null;
    case simdjson::dom::element_type::STRING:
        return CommandArgs::Kind::String;
    case simdjson::dom::element_type::ARRAY:
        return CommandArgs::Kind::Array;
    case simdjson::dom::element_type::OBJECT:
        return CommandArgs::Kind::Object;
    case simdjson::dom::element_type::BOOL:
        return CommandArgs::Kind::Bool;
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
        return CommandArgs::Kind::Number;
    }
    return CommandArgs::Kind::Null;
}
} // namespace

bool CommandArgs::has(std::string_view key) const {
    return find(m_impl->empty, m_impl->object, key).has_value();
}

CommandArgs::Kind CommandArgs::kind(std::string_view key) const {
    auto value = find(m_impl->empty, m_impl->object, key);
    return value ? kind_of(*value) : Kind::Missing;
}

bool CommandArgs::array_of(std::string_view key, Kind element_kind) const {
    auto value = find(m_impl->empty, m_impl->object, key);
    if (!value || !value->is_array()) {
        return false;
    }
    // Building the array here is valid because is_array was checked first; an empty array passes
    // for any element kind.
    for (simdjson::dom::element item : simdjson::dom::array(*value)) {
        if (kind_of(item) != element_kind) {
            return false;
        }
    }
    return true;
}

// Missing keys and non-string values both give an empty view; a lifted data URL comes back as a
// view into the request body.
std::string_view CommandArgs::string(std::string_view key) const {
    auto value = find(m_impl->empty, m_impl->object, key);
    std::string_view text;
    if (value && value->get_string().get(text) != simdjson::SUCCESS) {
        text = {};
    }
    return m_impl->large.resolve(text);
}

std::optional<std::string_view> CommandArgs::optional_string(std::string_view key) const {
    auto value = find(m_impl->empty, m_impl->object, key);
    std::string_view text;
    if (!value || value->get_string().get(text) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return m_impl->large.resolve(text);
}

std::string_view CommandArgs::resolve(std::string_view value) const {
    return m_impl->large.resolve(value);
}

// The function holds a pointer to large inside the heap Impl, so it stays valid when this
// CommandArgs is moved but not after it is destroyed.
StringResolver CommandArgs::resolver() const {
    if (m_impl->large.empty()) {
        return {};
    }
    const LargeStrings* large = &m_impl->large;
    return [large](std::string_view value) { return large->resolve(value); };
}

// Non-string items are skipped rather than reported, and each kept string is copied out after
// resolving, so lifted values are copied here.
std::vector<std::string> CommandArgs::strings(std::string_view key) const {
    std::vector<std::string> out;
    auto value = find(m_impl->empty, m_impl->object, key);
    simdjson::dom::array array;
    if (!value || value->get_array().get(array) != simdjson::SUCCESS) {
        return out;
    }
    for (simdjson::dom::element item : array) {
        std::string_view text;
        if (item.get_string().get(text) == simdjson::SUCCESS) {
            out.emplace_back(m_impl->large.resolve(text));
        }
    }
    return out;
}

simdjson::dom::element CommandArgs::value(std::string_view key) const {
    auto value = find(m_impl->empty, m_impl->object, key);
    return value ? *value : simdjson::dom::element();
}

} // namespace vistaloom
