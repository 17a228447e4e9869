#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace simdjson::dom {
class element;
}

namespace vistaloom {

/// The `format` value every board snapshot carries.
inline constexpr std::string_view board_format = "com.vistaloom.board";

/// The few checks made on every board snapshot before it is written or handed to the page: an object
/// whose `format` is the board format, and, where present, `nodes` and `artboards` arrays and an
/// `assets` object. Nothing inside them is looked at. Fails with the first problem found, as a text for
/// the page.
std::expected<void, std::string> validate_snapshot_shape(simdjson::dom::element snapshot);

} // namespace vistaloom
