#pragma once
// HEIC and HEIF pictures (HEVC, and AV1 where libheif has a decoder) decoded with libheif.

#include "media/picture_conversion.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vistaloom::conversion {

/// Whether `bytes` begin as a HEIF file does (an "ftyp" box of a HEIF brand).
bool is_heif(std::string_view bytes);

/// The primary picture of a HEIF file as JPEG, or PNG when it has transparency, turned and cropped as
/// its own transforms say; `source_type` is its media type ("image/heic", "image/heif", …).
std::expected<ConvertedPicture, std::string> convert_heif(std::string_view bytes, uint64_t pixel_limit);

} // namespace vistaloom::conversion
