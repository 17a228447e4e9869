#pragma once
// Pictures for the picture tests, made and read back with gdk-pixbuf: a different codec from the one
// under test for JPEG, and the reader that the level's own PNG writer is checked against.

#include "base/jpeg_errors.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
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

/// A JPEG of 16 × 16 pixels (4:2:0, baseline or progressive) whose frame header claims `width` × `height`:
/// the bytes of a picture bomb, a few hundred of them. libjpeg makes it (gdk-pixbuf writes no progressive
/// JPEG), then the SOF segment's size fields are written over.
inline std::string jpeg_claiming(int width, int height, bool progressive) {
    jpeg_compress_struct info{};
    JpegErrors errors;
    info.err = install_jpeg_errors(errors);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        ADD_FAILURE() << errors.message;
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::array<uint8_t, 16 * 3> row{};
    row.fill(0x80);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    const size_t sof = bytes.find(progressive ? "\xff\xc2" : "\xff\xc0");
    EXPECT_NE(sof, std::string::npos);
    // FF Cn, length (2), precision (1), height (2), width (2).
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 0xff);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 0xff);
    return bytes;
}

/// A whole, valid gray PNG of `width` × `height` black pixels: every row is in its compressed data, which
/// deflate shrinks about a thousand times (20000 × 20000 is some 400 KB).
inline std::string png_of_black(uint32_t width, uint32_t height) {
    const auto chunk = [](std::string& out, const char* type, const std::string& data) {
        const auto be32 = [&](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                out += static_cast<char>((v >> shift) & 0xff);
            }
        };
        be32(static_cast<uint32_t>(data.size()));
        const std::string typed = type + data;
        out += typed;
        be32(static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    };
    std::string ihdr;
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ihdr += static_cast<char>((v >> shift) & 0xff);
        }
    }
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit gray, deflate, no filter method, no interlace
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_SPEED), Z_OK);
    const std::string row(static_cast<size_t>(width) + 1, '\0'); // filter byte 0, then the pixels
    std::string compressed;
    std::array<char, 1 << 16> out{};
    for (uint32_t y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            compressed.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", {});
    return png;
}

/// How far this process's resident memory rose above what it was while `work` ran, in bytes: the peak
/// (VmHWM, reset first through /proc/self/clear_refs) against the resident size before.
template <typename Work> int64_t extra_peak_memory(Work&& work) {
    const auto field_kb = [](const char* name) -> int64_t {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with(name)) {
                return std::strtoll(line.c_str() + std::string_view(name).size(), nullptr, 10);
            }
        }
        ADD_FAILURE() << "no " << name << " in /proc/self/status";
        return 0;
    };
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        EXPECT_TRUE(reset.good()) << "the peak could not be reset";
    }
    const int64_t before = field_kb("VmRSS:");
    work();
    return (field_kb("VmHWM:") - before) * 1024;
}

} // namespace vistaloom::testing
