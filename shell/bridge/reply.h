#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace vistaloom {

/// A command's answer: JSON text on success, the failure text the page sees otherwise. Answers stay text
/// so that multi-megabyte values can be written straight into it without a JSON tree.
using Reply = std::expected<std::string, std::string>;

inline Reply reply_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

inline Reply reply_null() {
    return std::string("null");
}

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

} // namespace vistaloom
