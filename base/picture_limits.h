#pragma once
// The largest picture any decoder of this program starts on. A picture file says its size in a few
// header bytes, and decoders allocate for that size before they read a pixel: a few hundred bytes can
// claim 60000 × 60000 pixels and cost gigabytes. Every decoder reads the header first and refuses a
// picture past these limits before it decodes anything.

#include <cstdint>
#include <string>

namespace vistaloom {

/// Pixels a picture may have: three to four bytes each once decoded, and the page decodes it again.
inline constexpr uint64_t kPicturePixelLimit = 200'000'000;
/// Pixels along either side: past it, a thin strip within the pixel count still makes rows no decoder
/// here (nor the web view's canvas) is made for.
inline constexpr uint64_t kPictureSideLimit = 32'768;

/// "2 亿像素" for the usual limit; other limits (tests) in plain digits.
inline std::string pixel_limit_text(uint64_t limit) {
    return limit % 100'000'000 == 0 ? std::to_string(limit / 100'000'000) + " 亿像素"
                                    : std::to_string(limit) + " 像素";
}

/// Why a picture of `width` × `height` (both above 0) is not decoded — "图片有 W × H 像素，超过 2 亿像素的
/// 上限" or "图片有 W × H 像素，边长超过 32768 像素的上限" — or "" when it is within the limits.
inline std::string picture_limit_excess(uint64_t width, uint64_t height,
                                        uint64_t pixel_limit = kPicturePixelLimit) {
    const std::string size = "图片有 " + std::to_string(width) + " × " + std::to_string(height) + " 像素，";
    if (width > kPictureSideLimit || height > kPictureSideLimit) {
        return size + "边长超过 " + std::to_string(kPictureSideLimit) + " 像素的上限";
    }
    if (height != 0 && width > pixel_limit / height) {
        return size + "超过 " + pixel_limit_text(pixel_limit) + "的上限";
    }
    return {};
}

/// Whether a picture of `width` × `height` may be decoded at all.
inline bool within_picture_limits(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && picture_limit_excess(width, height).empty();
}

} // namespace vistaloom
