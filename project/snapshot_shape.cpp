/*
 * Checks only the top level of a parsed board snapshot, in a fixed order: the root object first,
 * then `format`, then `nodes`, `artboards` and `assets`. It stops at the first failure and returns
 * its text for the page. The `format` comparison is exact, so a value that differs only by case or
 * by surrounding spaces counts as an unknown format.
 */
#include "project/snapshot_shape.h"

#include <simdjson.h>

namespace vistaloom {

std::expected<void, std::string> validate_snapshot_shape(simdjson::dom::element snapshot) {
    simdjson::dom::object object;
    if (snapshot.get_object().get(object) != simdjson::SUCCESS) {
        return std::unexpected("项目文件根节点必须是对象");
    }
    std::string_view format;
    if (object.at_key("format").get_string().get(format) != simdjson::SUCCESS) {
        return std::unexpected("缺少 format 字段");
    }
    if (format != board_format) {
        return std::unexpected("未知项目格式: " + std::string(format));
    }
    // A member that is present with the wrong type fails, null included; a missing one is fine.
    simdjson::dom::element member;
    if (object.at_key("nodes").get(member) == simdjson::SUCCESS && !member.is_array()) {
        return std::unexpected("nodes 字段必须是数组");
    }
    if (object.at_key("artboards").get(member) == simdjson::SUCCESS && !member.is_array()) {
        return std::unexpected("artboards 字段必须是数组");
    }
    if (object.at_key("assets").get(member) == simdjson::SUCCESS && !member.is_object()) {
        return std::unexpected("assets 字段必须是对象");
    }
    return {};
}

} // namespace vistaloom
