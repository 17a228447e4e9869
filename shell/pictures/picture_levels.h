#pragma once
// Pictures made smaller for display: a board shows most pictures far below their full size, and the
// page draws a reduced copy long before it could decode a 12-megapixel original.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vistaloom {

/// The largest level the page may ask for; bigger pictures on screen use the original.
inline constexpr int kMaxLevel = 8192;

/// Memory one level may take while it is made: a progressive JPEG's coefficients, or the full-size
/// pixels of a picture no loader here decodes at a reduced size (PNG, GIF, …).
inline constexpr uint64_t kLevelMemoryBudget = uint64_t{512} << 20;

struct ReducedPicture {
    std::string bytes;     ///< a complete JPEG (opaque pictures) or PNG (pictures with transparency)
    std::string mime_type; ///< "image/jpeg" or "image/png"
    int width = 0;
    int height = 0;
};

/// `picture` (the bytes of a picture file) reduced so that its longest side is at most `longest_side`
/// (1 to kMaxLevel) and never enlarged, turned as a browser shows the original (EXIF orientation
/// applied). JPEGs are decoded at reduced scale (DCT scaling), so a 512-pixel level of a 12-megapixel
/// photo never holds the full-size pixels. Fails with a short text for a picture this reader cannot
/// decode: formats the page decodes itself (SVG, AVIF, …) and damaged files alike, pictures past the
/// pixel limits (base/picture_limits.h, read from the header before anything is decoded) and pictures
/// that would need more than kLevelMemoryBudget to decode.
std::expected<ReducedPicture, std::string> reduce_picture(std::string_view picture, int longest_side);

/// The size `picture` is shown at (EXIF orientation applied, as for the levels), read from its header
/// without decoding it, whatever the size (past the pixel limits too); nullopt for kinds reduce_picture
/// does not read, or a header that is damaged.
std::optional<std::pair<int, int>> picture_size(std::string_view picture);

} // namespace vistaloom
