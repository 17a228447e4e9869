#pragma once
// What the picture converters share: decoded pixels, turning them as they are meant to be shown, the
// PNG and JPEG encoders, and the texts a picture is refused with.

#include "media/picture_conversion.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vistaloom::conversion {

inline constexpr const char* kDamaged = "文件已损坏或不完整";

/// "无法解码图片: <why>", with the decoder's own `detail` in brackets when there is one.
std::unexpected<std::string> undecodable(std::string_view why, std::string_view detail = {});

/// Refuses a picture without pixels, with more than `limit` of them or with a side past
/// kPictureSideLimit, before anything is decoded.
std::expected<void, std::string> check_size(uint64_t width, uint64_t height, uint64_t limit);

/// Tightly packed rows of 8-bit samples: gray, gray + alpha, RGB or RGBA (1 to 4 channels; CMYK and
/// alpha take 5 until they are turned into RGB). Held as words, so libtiff can write its ABGR words into
/// the same memory. Zero-filled: a strip that decodes short leaves black, never bytes of an earlier
/// allocation.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::unique_ptr<uint32_t[]> words;

    static Pixels make(int width, int height, int channels);
    size_t stride() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.get()); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words.get()); }
    uint8_t* row(int y) { return data() + stride() * static_cast<size_t>(y); }
};

/// Rows to encode, wherever they live (our pixels, or a decoder's plane with its own stride).
struct Rows {
    int width = 0;
    int height = 0;
    int channels = 3;
    const uint8_t* data = nullptr;
    size_t stride = 0;

    static Rows of(const Pixels& pixels) {
        return {pixels.width, pixels.height, pixels.channels, pixels.data(), pixels.stride()};
    }
    const uint8_t* row(int y) const { return data + stride * static_cast<size_t>(y); }
};

inline bool has_alpha(int channels) {
    return channels == 2 || channels == 4;
}

/// Divides colour samples multiplied by alpha (associated alpha) back out, as PNG stores them.
void unpremultiply(uint8_t* data, size_t stride, int width, int height, int channels);

/// The picture as it is meant to be shown: orientations 2 to 8 (TIFF's and EXIF's numbering) mirror
/// and turn the stored rows.
Pixels oriented(Pixels source, int orientation);

/// Photographs become JPEG (quality 92) unless something in them is transparent; everything else PNG.
/// An alpha channel that is opaque throughout is left out of either.
std::expected<ConvertedPicture, std::string> encoded(const Rows& rows, bool photo, std::string source_type);

} // namespace vistaloom::conversion
