/*
 * Holds what the picture converters share: refusal texts, the size check, zero-filled pixel
 * buffers, undoing premultiplied alpha, orientation, and the JPEG and PNG encoders. encoded is the
 * single way out: it scans the alpha once, then picks JPEG for opaque photographs and PNG for
 * everything else. libjpeg and libpng report fatal errors by long-jumping back to the setjmp in
 * encode_jpeg_into and encode_png_into, so all state those calls change lives in a struct owned by
 * the wrapping function, which frees or moves the result after the jump or the normal return.
 */
#include "media/picture_codec.h"

#include "base/jpeg_errors.h"
#include "base/orientation.h"
#include "base/picture_limits.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vistaloom::conversion {

namespace {

constexpr int kJpegQuality = 92;
constexpr const char* kUndecodable = "无法解码图片: ";

// libjpeg's and libpng's fatal errors jump back to the call (base/jpeg_errors.h): everything their calls
// change lives in these structs, outside the frame that calls setjmp.
struct JpegEncode {
    jpeg_compress_struct info{};
    JpegErrors errors;
    // libjpeg allocates this output buffer with malloc and sets its size; encode_jpeg frees it on
    // both outcomes.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Sized by encode_jpeg to three bytes per pixel, enough for one row of RGB or gray without
    // alpha.
    std::vector<uint8_t> line; // one row without its alpha
};

bool encode_jpeg_into(const Rows& rows, JpegEncode& e) {
    // The error handler is installed before setjmp so a fatal error anywhere below lands at this
    // setjmp.
    e.info.err = install_jpeg_errors(e.errors);
    // After a jump the compressor's own memory is released here; the partial output buffer is left
    // for encode_jpeg to free.
    if (setjmp(e.errors.jump) != 0) {
        jpeg_destroy_compress(&e.info);
        return false;
    }
    jpeg_create_compress(&e.info);
    jpeg_mem_dest(&e.info, &e.buffer, &e.size);
    e.info.image_width = static_cast<JDIMENSION>(rows.width);
    e.info.image_height = static_cast<JDIMENSION>(rows.height);
    // One or two channels become a grayscale JPEG, three or four an RGB one.
    const bool gray = rows.channels <= 2;
    e.info.input_components = gray ? 1 : 3;
    e.info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, kJpegQuality, TRUE);
    jpeg_start_compress(&e.info, TRUE);
    while (e.info.next_scanline < e.info.image_height) {
        const uint8_t* row = rows.row(static_cast<int>(e.info.next_scanline));
        // Alpha is stripped into the scratch line: for RGBA, kept = 3 and pixel x's first three
        // bytes go to line[3x]; for gray + alpha, kept = 1.
        if (has_alpha(rows.channels)) {
            const int kept = rows.channels - 1;
            for (int x = 0; x < rows.width; ++x) {
                std::memcpy(&e.line[static_cast<size_t>(x) * kept],
                            row + static_cast<size_t>(x) * rows.channels, static_cast<size_t>(kept));
            }
            row = e.line.data();
        }
        // libjpeg's row type is non-const, though the samples are only read.
        JSAMPROW line[1] = {const_cast<JSAMPROW>(row)};
        jpeg_write_scanlines(&e.info, line, 1);
    }
    jpeg_finish_compress(&e.info);
    jpeg_destroy_compress(&e.info);
    return true;
}

std::expected<std::string, std::string> encode_jpeg(const Rows& rows) {
    JpegEncode e;
    e.line.resize(static_cast<size_t>(rows.width) * 3);
    const bool ok = encode_jpeg_into(rows, e);
    std::string bytes;
    if (ok) {
        bytes.assign(reinterpret_cast<const char*>(e.buffer), e.size);
    }
    std::free(e.buffer);
    if (!ok) {
        return std::unexpected(std::string("JPEG 编码失败: ") + e.errors.message);
    }
    return bytes;
}

struct PngEncode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string bytes;
    std::string message;
};

// Allocation failure is turned into png_error, so the failure takes libpng's long jump instead of
// a C++ exception unwinding through libpng's C frames.
void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* e = static_cast<PngEncode*>(png_get_io_ptr(png));
    try {
        e->bytes.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// Keeps libpng's message for the caller's error text, then jumps back to encode_png_into's setjmp.
void png_fail(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngEncode*>(png_get_error_ptr(png));
    e->message = message;
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors end the encoding.
void png_quiet(png_structp, png_const_charp) {}

bool encode_png_into(const Rows& rows, bool keep_alpha, PngEncode& e) {
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, png_fail, png_quiet);
    if (e.png == nullptr) {
        return false;
    }
    e.info = png_create_info_struct(e.png);
    // Every later libpng error lands here and frees both structs; if the info struct could not be
    // made, the write struct alone is freed.
    if (e.info == nullptr || setjmp(png_jmpbuf(e.png)) != 0) {
        png_destroy_write_struct(&e.png, &e.info);
        return false;
    }
    png_set_write_fn(e.png, &e, png_append, nullptr);
    const bool gray = rows.channels <= 2;
    const bool alpha = keep_alpha && has_alpha(rows.channels);
    const int color_type = gray ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height),
                 8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(e.png, e.info);
    // Rows still carry their alpha byte while the header declares no alpha, so PNG_FILLER_AFTER
    // strips that trailing byte from each pixel as rows are written.
    if (has_alpha(rows.channels) && !alpha) {
        png_set_filler(e.png, 0, PNG_FILLER_AFTER); // the rows' alpha byte is dropped as they are written
    }
    for (int y = 0; y < rows.height; ++y) {
        png_write_row(e.png, rows.row(y));
    }
    png_write_end(e.png, nullptr);
    png_destroy_write_struct(&e.png, &e.info);
    return true;
}

std::expected<std::string, std::string> encode_png(const Rows& rows, bool keep_alpha) {
    PngEncode e;
    if (!encode_png_into(rows, keep_alpha, e)) {
        return std::unexpected("PNG 编码失败: " + (e.message.empty() ? std::string("未知错误") : e.message));
    }
    return std::move(e.bytes);
}

// Stops at the first pixel whose alpha is not 255, so only an opaque picture is read through to
// the end.
bool any_transparent(const Rows& rows) {
    if (!has_alpha(rows.channels)) {
        return false;
    }
    for (int y = 0; y < rows.height; ++y) {
        // The pointer starts at the row's first alpha sample and steps one pixel (`channels`
        // bytes) at a time.
        const uint8_t* alpha = rows.row(y) + rows.channels - 1;
        for (int x = 0; x < rows.width; ++x, alpha += rows.channels) {
            if (*alpha != 255) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::unexpected<std::string> undecodable(std::string_view why, std::string_view detail) {
    std::string text = std::string(kUndecodable) + std::string(why);
    // The decoder's detail is appended in full-width brackets only when it is not empty.
    if (!detail.empty()) {
        text += "（" + std::string(detail) + "）";
    }
    return std::unexpected(std::move(text));
}

std::expected<void, std::string> check_size(uint64_t width, uint64_t height, uint64_t limit) {
    // Zero sides are refused first; picture_limit_excess answers with an empty text when the
    // picture is within its limits.
    if (width == 0 || height == 0) {
        return undecodable(kDamaged, "图片没有尺寸");
    }
    if (std::string excess = picture_limit_excess(width, height, limit); !excess.empty()) {
        return undecodable(excess);
    }
    return {};
}

Pixels Pixels::make(int width, int height, int channels) {
    Pixels pixels{width, height, channels, nullptr};
    // Bytes are rounded up to whole 32-bit words: a 3 × 1 RGB picture needs 9 bytes, so 3 words
    // (12 bytes); make_unique for arrays value-initialises them to zero.
    const size_t bytes = pixels.stride() * static_cast<size_t>(height);
    pixels.words = std::make_unique<uint32_t[]>((bytes + 3) / 4);
    return pixels;
}

void unpremultiply(uint8_t* data, size_t stride, int width, int height, int channels) {
    const int colours = channels - 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = data + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x, p += channels) {
            const unsigned alpha = p[colours];
            if (alpha == 255) {
                continue;
            }
            for (int c = 0; c < colours; ++c) {
                // Each colour becomes colour·255 / alpha, rounded and capped at 255: colour 64 at
                // alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 gives black; alpha 255 was
                // skipped, as nothing changes there.
                p[c] =
                    alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (p[c] * 255u + alpha / 2) / alpha));
            }
        }
    }
}

Pixels oriented(Pixels source, int orientation) {
    // Orientation 1 and values outside 1 … 8 hand the buffer back unchanged.
    if (orientation <= 1 || orientation > 8) {
        return source;
    }
    const bool swaps = orientation_swaps(orientation);
    // When orientation_swaps says so, the output's width and height trade places.
    Pixels out = Pixels::make(swaps ? source.height : source.width, swaps ? source.width : source.height,
                              source.channels);
    copy_oriented(source.data(), source.stride(), source.width, source.height, source.channels, out.data(),
                  out.stride(), orientation);
    return out;
}

std::expected<ConvertedPicture, std::string> encoded(const Rows& rows, bool photo, std::string source_type) {
    // An opaque photo goes to JPEG; anything else to PNG, keeping alpha only when some pixel is
    // transparent. An opaque RGBA non-photo thus becomes an RGB PNG.
    const bool transparent = any_transparent(rows);
    const bool as_jpeg = photo && !transparent;
    auto bytes = as_jpeg ? encode_jpeg(rows) : encode_png(rows, transparent);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return ConvertedPicture{std::move(*bytes), as_jpeg ? "image/jpeg" : "image/png", std::move(source_type)};
}

} // namespace vistaloom::conversion
