/*
 * Derives names from POSIX path text and cleans free text into file stems, working only on
 * strings. final_path_component strips trailing slashes and "." components, and path_extension and
 * file_stem_name split its result at the last dot. extension_from_name and strip_extension work on
 * a bare name without any path rules. sanitize_file_stem runs replace_reserved_name_characters and
 * then trims white space.
 */
#include "project/file_names.h"

#include "project/white_space.h"

#include <simdjson.h>

namespace vistaloom {

std::optional<std::string_view> final_path_component(std::string_view path) {
    for (;;) {
        while (!path.empty() && path.back() == '/') {
            path.remove_suffix(1);
        }
        const size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // "a/." names a; a lone "." (the current folder) names nothing.
        if (last == "." && slash != std::string_view::npos) {
            // Drop the "." and its slash, then loop so that new trailing slashes are stripped too:
            // "a/b/./" becomes "a/b" and yields "b".
            path = path.substr(0, slash);
            continue;
        }
        if (last.empty() || last == "." || last == "..") {
            return std::nullopt;
        }
        return last;
    }
}

std::optional<std::string_view> path_extension(std::string_view path) {
    const auto name = final_path_component(path);
    if (!name) {
        return std::nullopt;
    }
    const size_t dot = name->rfind('.');
    // A last dot at position 0 is the name's only dot, as in ".png", which counts as having no
    // extension.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name->substr(dot + 1);
}

std::optional<std::string> extension_from_name(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view extension = name.substr(dot + 1);
    // A suffix longer than 12 bytes is not taken as an extension: "v1.0-release-candidate" leaves
    // "0-release-candidate", 19 bytes, and gives nothing.
    if (extension.empty() || extension.size() > 12) {
        return std::nullopt;
    }
    return std::string(extension);
}

std::string strip_extension(std::string_view name) {
    // With no dot, rfind gives npos and substr keeps the whole text.
    return std::string(name.substr(0, name.rfind('.')));
}

std::string file_stem_name(std::string_view path) {
    const auto name = final_path_component(path);
    if (!name || !simdjson::validate_utf8(*name)) {
        return "Untitled";
    }
    const size_t dot = name->rfind('.');
    // A name that begins with its only "." is all stem.
    return std::string(dot == std::string_view::npos || dot == 0 ? *name : name->substr(0, dot));
}

std::string replace_reserved_name_characters(std::string_view text) {
    std::string stem(text);
    for (char& c : stem) {
        switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
    return stem;
}

std::string sanitize_file_stem(std::string_view text) {
    // The trimmed view points into a temporary string that lives until the end of this statement,
    // so it is copied out before that string is destroyed.
    return std::string(trim_white_space(replace_reserved_name_characters(text)));
}

} // namespace vistaloom
