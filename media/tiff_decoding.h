#pragma once
// TIFF pictures decoded with libtiff: the first page, 8- or 16-bit, RGB, gray, CMYK, palettes, JPEG
// inside, with or without alpha.

#include "media/picture_conversion.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vistaloom::conversion {

/// Whether `bytes` begin as a TIFF or BigTIFF file does, in either byte order.
bool is_tiff(std::string_view bytes);

/// The first page of a TIFF file as PNG (JPEG when it is JPEG-compressed and opaque), turned as its
/// orientation says.
std::expected<ConvertedPicture, std::string> convert_tiff(std::string_view bytes, uint64_t pixel_limit);

} // namespace vistaloom::conversion
