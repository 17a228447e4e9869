#pragma once
// Pictures for the picture tests, made and read back with gdk-pixbuf: a different codec from the one
// under test for JPEG, and the reader that the level's own PNG writer is checked against.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace vistaloom::testing {

using Rgba = std::array<uint8_t, 4>;

inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kWhite{255, 255, 255, 255};

/// A picture file of `format` ("jpeg" or "png") whose pixel (x, y) is `color(x, y)`.
inline std::string picture_file(const char* format, int width, int height,
                                const std::function<Rgba(int, int)>& color) {
    const bool alpha = std::string(format) == "png";
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int channels = alpha ? 4 : 3;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = color(x, y);
            for (int i = 0; i < channels; ++i) {
                pixels[y * stride + x * channels + i] = c[static_cast<size_t>(i)];
            }
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved =
        std::string(format) == "jpeg"
            ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, "quality", "95", nullptr)
            : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
    EXPECT_TRUE(saved);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

/// Left half red, right half blue.
inline std::string red_blue_jpeg(int width, int height) {
    return picture_file("jpeg", width, height, [width](int x, int) { return x < width / 2 ? kRed : kBlue; });
}

/// A decoded picture.
struct Decoded {
    int width = 0;
    int height = 0;
    bool has_alpha = false;
    std::string format;
    std::string pixels; // RGBA
    int stride = 0;

    Rgba at(int x, int y) const {
        Rgba c{};
        const int channels = has_alpha ? 4 : 3;
        for (int i = 0; i < channels; ++i) {
            c[static_cast<size_t>(i)] =
                static_cast<uint8_t>(pixels[static_cast<size_t>(y * stride + x * channels + i)]);
        }
        if (!has_alpha) {
            c[3] = 255;
        }
        return c;
    }
};

inline Decoded decode_picture(const std::string& bytes) {
    Decoded decoded;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                            bytes.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    EXPECT_NE(pixbuf, nullptr) << "not a picture";
    if (pixbuf != nullptr) {
        decoded.width = gdk_pixbuf_get_width(pixbuf);
        decoded.height = gdk_pixbuf_get_height(pixbuf);
        decoded.has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        decoded.stride = gdk_pixbuf_get_rowstride(pixbuf);
        decoded.pixels.assign(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(pixbuf)),
                              static_cast<size_t>(decoded.stride) * static_cast<size_t>(decoded.height));
        GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
        gchar* name = gdk_pixbuf_format_get_name(format);
        decoded.format = name;
        g_free(name);
    }
    g_object_unref(loader);
    return decoded;
}

/// Whether `actual` is `expected` within what JPEG compression changes.
inline bool near(Rgba actual, Rgba expected, int tolerance = 40) {
    for (size_t i = 0; i < 4; ++i) {
        if (std::abs(int(actual[i]) - int(expected[i])) > tolerance) {
            return false;
        }
    }
    return true;
}

inline std::string picture_fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "fixtures" / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_FALSE(bytes.str().empty()) << name;
    return bytes.str();
}

inline std::string describe(Rgba c) {
    return "rgba(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]) + ")";
}

// `jpeg` with an APP1 segment recording EXIF orientation `orientation` right after its start marker,
// laid out as cameras write it (little-endian TIFF, IFD0 holding the one tag).
inline std::string with_orientation(const std::string& jpeg, int orientation) {
    std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
    tiff += static_cast<char>(orientation);
    tiff += std::string(3, '\0');
    tiff += std::string(4, '\0'); // no next IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const size_t length = payload.size() + 2;
    std::string segment = "\xff\xe1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xff);
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

} // namespace vistaloom::testing
