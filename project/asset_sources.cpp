#include "project/asset_sources.h"

#include <simdjson.h>

namespace vistaloom {

std::vector<std::string> asset_source_paths(std::string& text, size_t from) {
    std::vector<std::string> paths;
    if (from > text.size()) {
        return paths;
    }
    text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    // On demand: an inline picture's data URL is passed over without being copied out, so a board of
    // hundreds of megabytes costs one pass over its text and no second copy of it.
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    if (parser.iterate(text.data() + from, text.size() - from, text.capacity() - from).get(document) !=
        simdjson::SUCCESS) {
        return paths;
    }
    simdjson::ondemand::object assets;
    if (document["assets"].get_object().get(assets) != simdjson::SUCCESS) {
        return paths;
    }
    for (auto entry : assets) {
        simdjson::ondemand::field field;
        if (std::move(entry).get(field) != simdjson::SUCCESS) {
            break; // malformed from here on
        }
        simdjson::ondemand::object record;
        if (field.value().get_object().get(record) != simdjson::SUCCESS) {
            continue;
        }
        std::string_view path;
        if (record["sourcePath"].get_string().get(path) == simdjson::SUCCESS && !path.empty()) {
            paths.emplace_back(path);
        }
    }
    return paths;
}

} // namespace vistaloom
