/*
 * Maps between media types and file extensions through one fixed table. Each row holds a media
 * type, a preferred extension and an optional second extension. mime_for_path gets the extension
 * from path_extension and scans the rows in order, folding ASCII case on the path side only.
 * extension_for_mime scans for an exact media type. Both return the unknown constants when no row
 * matches, and media_type_table exposes the same rows.
 */
#include "project/media_types.h"

#include "project/file_names.h"

#include <algorithm>

namespace vistaloom {

namespace {

// No extension and no media type appears in more than one row, so row order does not change which
// match is found. Extensions must stay lower case, because only the other side of each comparison
// is folded.
constexpr MediaTypeRow rows[] = {
    {"image/png", "png", ""},
    {"image/jpeg", "jpg", "jpeg"},
    {"image/webp", "webp", ""},
    {"image/gif", "gif", ""},
    {"image/svg+xml", "svg", ""},
    {"image/heic", "heic", ""},
    {"image/heif", "heif", ""},
    {"image/avif", "avif", ""},
    {"image/bmp", "bmp", ""},
    {"image/tiff", "tiff", "tif"},
    {"video/mp4", "mp4", ""},
    {"video/quicktime", "mov", ""},
    {"video/x-m4v", "m4v", ""},
    {"video/webm", "webm", ""},
    {"video/x-msvideo", "avi", ""},
    {"video/x-matroska", "mkv", ""},
    {"application/pdf", "pdf", ""},
    {"application/msword", "doc", ""},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", ""},
    {"application/vnd.ms-excel", "xls", ""},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", ""},
    {"application/vnd.ms-powerpoint", "ppt", ""},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx", ""},
    {"text/plain", "txt", ""},
    {"text/markdown", "md", ""},
    {"text/csv", "csv", ""},
    {"text/html", "html", "htm"},
    {"application/json", "json", ""},
    {"application/zip", "zip", ""},
    {"application/x-rar-compressed", "rar", ""},
    {"application/x-7z-compressed", "7z", ""},
    {"audio/mpeg", "mp3", ""},
    {"audio/wav", "wav", ""},
};

char ascii_lower(char c) {
    // Only A to Z are folded; every other byte, including the bytes of UTF-8 sequences, is
    // compared as it is.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `lower` is a table extension, so folding only the other side is enough; non-ASCII bytes never match.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(),
                                                     [](char a, char b) { return ascii_lower(a) == b; });
}

} // namespace

std::span<const MediaTypeRow> media_type_table() {
    // The array converts to a span over static storage, so the span stays valid for the whole run
    // of the program.
    return rows;
}

std::string_view mime_for_path(std::string_view path) {
    const auto extension = path_extension(path);
    if (!extension) {
        return unknown_mime_type;
    }
    for (const MediaTypeRow& row : rows) {
        if (equals_ignoring_ascii_case(*extension, row.preferred_extension) ||
            (!row.other_extension.empty() && equals_ignoring_ascii_case(*extension, row.other_extension))) {
            return row.mime_type;
        }
    }
    return unknown_mime_type;
}

std::string_view extension_for_mime(std::string_view mime_type) {
    // Browsers and older boards write the non-standard "image/jpg".
    const std::string_view wanted = mime_type == "image/jpg" ? "image/jpeg" : mime_type;
    for (const MediaTypeRow& row : rows) {
        if (row.mime_type == wanted) {
            return row.preferred_extension;
        }
    }
    return unknown_extension;
}

} // namespace vistaloom
