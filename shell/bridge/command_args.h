#pragma once

#include "shell/bridge/large_strings.h"
#include "shell/bridge/request_body.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class element;
}

namespace vistaloom {

/// The argument object of one request, parsed once with views into the request body (so a snapshot of
/// hundreds of megabytes is never copied into a JSON tree). Keys and types are checked by the dispatcher
/// before a handler sees it, so the accessors below only read.
class CommandArgs {
public:
    CommandArgs(CommandArgs&&) noexcept;
    CommandArgs& operator=(CommandArgs&&) noexcept;
    ~CommandArgs();

    /// Parses `body` in place; empty text or `null` mean no arguments. Fails when the body is not a JSON
    /// object.
    static std::optional<CommandArgs> parse(RequestBody body, std::string* error);

    bool has(std::string_view key) const;
    std::string_view string(std::string_view key) const;
    std::optional<std::string_view> optional_string(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    /// The parsed value; string values inside it may be markers for lifted large strings, which
    /// `resolve` (or `resolver`) turns back into their text.
    simdjson::dom::element value(std::string_view key) const;
    std::string_view resolve(std::string_view value) const;
    /// Empty when nothing was lifted out.
    StringResolver resolver() const;

    enum class Kind { Missing, Null, String, Array, Object, Number, Bool };
    Kind kind(std::string_view key) const;
    /// For arrays: whether every element has the given kind.
    bool array_of(std::string_view key, Kind element_kind) const;

private:
    struct Impl;
    explicit CommandArgs(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace vistaloom
