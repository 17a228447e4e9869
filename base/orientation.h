#pragma once
// Turning stored picture rows the way a picture is meant to be shown: EXIF's and TIFF's orientations 2 to 8
// mirror and turn them (1, and anything out of range, leaves them as they are).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vistaloom {

/// Whether `orientation` swaps width and height.
inline bool orientation_swaps(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

/// Copies `width` × `height` stored pixels of `channels` bytes from `from` into `to` as `orientation` shows
/// them; `to` holds the turned size (height × width where the orientation swaps them).
inline void copy_oriented(const uint8_t* from, size_t from_stride, int width, int height, int channels,
                          uint8_t* to, size_t to_stride, int orientation) {
    const bool swaps = orientation_swaps(orientation);
    const int out_width = swaps ? height : width;
    const int out_height = swaps ? width : height;
    const auto bytes = static_cast<size_t>(channels);
    for (int y = 0; y < out_height; ++y) {
        uint8_t* row = to + to_stride * static_cast<size_t>(y);
        for (int x = 0; x < out_width; ++x) {
            int sx = x;
            int sy = y;
            switch (orientation) {
            case 2:
                sx = width - 1 - x;
                break;
            case 3:
                sx = width - 1 - x;
                sy = height - 1 - y;
                break;
            case 4:
                sy = height - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = height - 1 - x;
                break;
            case 7:
                sx = width - 1 - y;
                sy = height - 1 - x;
                break;
            case 8:
                sx = width - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            std::memcpy(row + static_cast<size_t>(x) * bytes,
                        from + from_stride * static_cast<size_t>(sy) + static_cast<size_t>(sx) * bytes,
                        bytes);
        }
    }
}

} // namespace vistaloom
