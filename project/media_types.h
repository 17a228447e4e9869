#pragma once

#include <span>
#include <string_view>

namespace vistaloom {

/// One row of the media-type table; the preferred extension is the one a new file of this type gets.
struct MediaTypeRow {
    std::string_view mime_type;
    std::string_view preferred_extension;
    std::string_view other_extension; ///< Empty for most rows.
};

inline constexpr std::string_view unknown_mime_type = "application/octet-stream";
inline constexpr std::string_view unknown_extension = "bin";

/// The media types this program names and recognises, in table order. All extensions are lower case.
std::span<const MediaTypeRow> media_type_table();

/// The media type for the extension of `path`, matched without regard to ASCII case ("clip.MOV" gives
/// "video/quicktime"); "application/octet-stream" when there is none or it is not in the table.
std::string_view mime_for_path(std::string_view path);

/// The preferred extension for `mime_type` (exact, case-sensitive match; "image/jpg" is read as
/// "image/jpeg"); "bin" when the type is not in the table.
std::string_view extension_for_mime(std::string_view mime_type);

} // namespace vistaloom
