#include "media/picture_conversion.h"

#include "base/posix_file.h"
#include "media/asset_commands.h"
#include "project/base64.h"
#include "project/file_names.h"

#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace vistaloom {

namespace {

constexpr int kJpegQuality = 92;
constexpr const char* kUndecodable = "无法解码图片: ";
constexpr const char* kNotConvertible = "不是 HEIC、HEIF 或 TIFF 图片";
constexpr const char* kDamaged = "文件已损坏或不完整";

std::unexpected<std::string> undecodable(std::string_view why, std::string_view detail = {}) {
    std::string text = std::string(kUndecodable) + std::string(why);
    if (!detail.empty()) {
        text += "（" + std::string(detail) + "）";
    }
    return std::unexpected(std::move(text));
}

// "2 亿像素" for the usual limit; other limits (tests) in plain digits.
std::string pixel_limit_text(uint64_t limit) {
    return limit % 100'000'000 == 0 ? std::to_string(limit / 100'000'000) + " 亿像素"
                                    : std::to_string(limit) + " 像素";
}

std::expected<void, std::string> check_size(uint64_t width, uint64_t height, uint64_t limit) {
    if (width == 0 || height == 0) {
        return undecodable(kDamaged, "图片没有尺寸");
    }
    if (width > limit / height) {
        return undecodable("图片有 " + std::to_string(width) + " × " + std::to_string(height) +
                           " 像素，超过 " + pixel_limit_text(limit) + "的上限");
    }
    return {};
}

// --- pixels and their encoders ----------------------------------------------------------------------

// Tightly packed rows of 8-bit samples: gray, gray + alpha, RGB or RGBA (1 to 4 channels; CMYK and
// alpha take 5 until they are turned into RGB). Held as words, so libtiff can write its ABGR words into
// the same memory.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::unique_ptr<uint32_t[]> words;

    static Pixels make(int width, int height, int channels) {
        Pixels pixels{width, height, channels, nullptr};
        const size_t bytes = pixels.stride() * static_cast<size_t>(height);
        // Zero-filled: a strip that decodes short leaves black, never bytes of an earlier allocation.
        pixels.words = std::make_unique<uint32_t[]>((bytes + 3) / 4);
        return pixels;
    }
    size_t stride() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.get()); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words.get()); }
    uint8_t* row(int y) { return data() + stride() * static_cast<size_t>(y); }
};

// Rows to encode, wherever they live (our pixels, or a decoder's plane with its own stride).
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

bool has_alpha(int channels) {
    return channels == 2 || channels == 4;
}

// Colour samples multiplied by alpha (associated alpha) divided back out, as PNG stores them.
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
                p[c] =
                    alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (p[c] * 255u + alpha / 2) / alpha));
            }
        }
    }
}

// The picture as it is meant to be shown: orientations 2 to 8 (TIFF's and EXIF's numbering) mirror
// and turn the stored rows.
Pixels oriented(Pixels source, int orientation) {
    if (orientation <= 1 || orientation > 8) {
        return source;
    }
    const bool swaps = orientation >= 5;
    const int w = source.width;
    const int h = source.height;
    const int c = source.channels;
    Pixels out = Pixels::make(swaps ? h : w, swaps ? w : h, c);
    for (int y = 0; y < out.height; ++y) {
        uint8_t* to = out.row(y);
        for (int x = 0; x < out.width; ++x) {
            int sx = x;
            int sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            std::memcpy(to + static_cast<size_t>(x) * c, source.row(sy) + static_cast<size_t>(sx) * c,
                        static_cast<size_t>(c));
        }
    }
    return out;
}

// libjpeg and libpng report fatal errors through callbacks that must not return: they jump back to
// the call. Everything those calls change lives in these structs, outside the frame that calls setjmp.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

struct JpegEncode {
    jpeg_compress_struct info{};
    JpegErrors errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> line; // one row without its alpha
};

bool encode_jpeg_into(const Rows& rows, JpegEncode& e) {
    e.info.err = jpeg_std_error(&e.errors.manager);
    e.errors.manager.error_exit = jpeg_fail;
    if (setjmp(e.errors.jump) != 0) {
        jpeg_destroy_compress(&e.info);
        return false;
    }
    jpeg_create_compress(&e.info);
    jpeg_mem_dest(&e.info, &e.buffer, &e.size);
    e.info.image_width = static_cast<JDIMENSION>(rows.width);
    e.info.image_height = static_cast<JDIMENSION>(rows.height);
    const bool gray = rows.channels <= 2;
    e.info.input_components = gray ? 1 : 3;
    e.info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, kJpegQuality, TRUE);
    jpeg_start_compress(&e.info, TRUE);
    while (e.info.next_scanline < e.info.image_height) {
        const uint8_t* row = rows.row(static_cast<int>(e.info.next_scanline));
        if (has_alpha(rows.channels)) {
            const int kept = rows.channels - 1;
            for (int x = 0; x < rows.width; ++x) {
                std::memcpy(&e.line[static_cast<size_t>(x) * kept],
                            row + static_cast<size_t>(x) * rows.channels, static_cast<size_t>(kept));
            }
            row = e.line.data();
        }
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

void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* e = static_cast<PngEncode*>(png_get_io_ptr(png));
    try {
        e->bytes.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void png_fail(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngEncode*>(png_get_error_ptr(png));
    e->message = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

bool encode_png_into(const Rows& rows, bool keep_alpha, PngEncode& e) {
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, png_fail, png_quiet);
    if (e.png == nullptr) {
        return false;
    }
    e.info = png_create_info_struct(e.png);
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

bool any_transparent(const Rows& rows) {
    if (!has_alpha(rows.channels)) {
        return false;
    }
    for (int y = 0; y < rows.height; ++y) {
        const uint8_t* alpha = rows.row(y) + rows.channels - 1;
        for (int x = 0; x < rows.width; ++x, alpha += rows.channels) {
            if (*alpha != 255) {
                return true;
            }
        }
    }
    return false;
}

// Photographs become JPEG unless something in them is transparent; everything else PNG. An alpha
// channel that is opaque throughout is left out of either.
std::expected<ConvertedPicture, std::string> encoded(const Rows& rows, bool photo, std::string source_type) {
    const bool transparent = any_transparent(rows);
    const bool as_jpeg = photo && !transparent;
    auto bytes = as_jpeg ? encode_jpeg(rows) : encode_png(rows, transparent);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return ConvertedPicture{std::move(*bytes), as_jpeg ? "image/jpeg" : "image/png", std::move(source_type)};
}

// --- HEIC / HEIF ------------------------------------------------------------------------------------

struct HeifContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

bool is_heif(std::string_view bytes) {
    if (bytes.size() < 12) {
        return false;
    }
    const heif_filetype_result kind =
        heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

std::expected<ConvertedPicture, std::string> convert_heif(std::string_view bytes, uint64_t pixel_limit) {
    // Loads the decoder plugins once; the count of calls is kept for the process's lifetime.
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });

    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const char* kind =
        heif_get_file_mime_type(data, static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
    std::string source_type = kind != nullptr && *kind != '\0' ? kind : "image/heif";

    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context) {
        return undecodable("内存不足");
    }
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, bytes.size(), nullptr);
    if (error.code != heif_error_Ok) {
        return undecodable(kDamaged, error.message);
    }
    heif_image_handle* raw_handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(raw_handle);
    if (error.code != heif_error_Ok) {
        return undecodable(kDamaged, error.message);
    }
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width < 0 || height < 0) {
        return undecodable(kDamaged, "图片没有尺寸");
    }
    if (auto size = check_size(static_cast<uint64_t>(width), static_cast<uint64_t>(height), pixel_limit);
        !size) {
        return std::unexpected(size.error());
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    // Rotation, mirroring and cropping (irot, imir, clap) are applied: they say how the picture is
    // shown. EXIF orientation inside a HEIF is not: the transforms already stand for it.
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_image = nullptr;
    error =
        heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    std::unique_ptr<heif_image, HeifImageRelease> image(raw_image);
    if (error.code != heif_error_Ok || !image) {
        return undecodable(kDamaged, error.message);
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int shown_width = heif_image_get_primary_width(image.get());
    const int shown_height = heif_image_get_primary_height(image.get());
    if (plane == nullptr || stride <= 0 || shown_width <= 0 || shown_height <= 0 ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
        return undecodable("不支持的 HEIF 像素格式");
    }
    const int channels = alpha ? 4 : 3;
    if (alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0) {
        unpremultiply(plane, static_cast<size_t>(stride), shown_width, shown_height, channels);
    }
    return encoded(Rows{shown_width, shown_height, channels, plane, static_cast<size_t>(stride)}, true,
                   std::move(source_type));
}

// --- TIFF -------------------------------------------------------------------------------------------

bool is_tiff(std::string_view bytes) {
    // Classic TIFF and BigTIFF, in either byte order.
    for (std::string_view magic : {std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
                                   std::string_view("II+\0", 4), std::string_view("MM\0+", 4)}) {
        if (bytes.starts_with(magic)) {
            return true;
        }
    }
    return false;
}

// libtiff reads the file from memory through these.
struct MemoryFile {
    std::string_view bytes;
    uint64_t at = 0;
    std::string error; // libtiff's first complaint
};

tmsize_t memory_read(thandle_t handle, void* into, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->at >= file->bytes.size()) {
        return 0;
    }
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), file->bytes.size() - file->at);
    std::memcpy(into, file->bytes.data() + file->at, count);
    file->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t memory_write(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->at;
    } else if (whence == SEEK_END) {
        base = file->bytes.size();
    }
    // Offsets past the end are allowed (reads there find nothing); wrapping around is not.
    if (offset > UINT64_MAX - base) {
        return static_cast<toff_t>(-1);
    }
    file->at = base + offset;
    return file->at;
}

int memory_close(thandle_t) {
    return 0;
}

toff_t memory_size(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

int memory_map(thandle_t, void**, toff_t*) {
    return 0;
}

void memory_unmap(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(user_data);
    if (file->error.empty()) {
        char message[512];
        std::vsnprintf(message, sizeof message, format, args);
        file->error = message;
        (void)module;
    }
    return 1; // handled: nothing is printed
}

int tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// What the direct reader needs to know of a TIFF's first page.
struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t sample_format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t inkset = INKSET_CMYK;
    int colours = 0;  // 3 for RGB, 4 for CMYK, 1 for gray
    int alpha = 0;    // EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA or 0 for none
    int channels = 0; // of the decoded pixels
};

TiffLayout layout_of(TIFF* tiff) {
    TiffLayout l;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.sample_format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &l.orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &l.inkset);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric)) {
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    l.colours = l.photometric == PHOTOMETRIC_RGB ? 3 : l.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    if (l.samples > l.colours) {
        // As libtiff reads it: an extra sample that says nothing of itself is taken for associated alpha.
        const uint16_t first = extra_count > 0 && extra != nullptr ? extra[0] : EXTRASAMPLE_UNSPECIFIED;
        l.alpha = first == EXTRASAMPLE_UNASSALPHA ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA;
    }
    l.channels = l.colours + (l.alpha != 0 ? 1 : 0);
    return l;
}

// Plain 8- and 16-bit RGB, CMYK and gray are read sample by sample: unassociated alpha keeps its colours
// exactly (libtiff's RGBA reader multiplies them by alpha first), and 16-bit CMYK, which that reader
// refuses, is read too. Everything else (palettes, fewer bits, YCbCr, JPEG, floating point, …) goes
// through that reader.
bool reads_directly(const TiffLayout& l) {
    const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    const bool cmyk = l.photometric == PHOTOMETRIC_SEPARATED && l.inkset == INKSET_CMYK;
    return (l.photometric == PHOTOMETRIC_RGB || cmyk || gray) && l.samples >= l.colours &&
           (l.bits == 8 || l.bits == 16) && l.sample_format == SAMPLEFORMAT_UINT &&
           l.compression != COMPRESSION_JPEG && l.compression != COMPRESSION_OJPEG;
}

// One decoded strip or tile: `width` samples groups a row, starting at image column `x` and row `y`,
// of one plane (separate planes) or all samples (contiguous).
struct Block {
    const uint8_t* data;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t rows;
    uint16_t plane;
};

void put_block(const TiffLayout& l, const Block& block, Pixels& out) {
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const size_t bytes = l.bits / 8;
    const size_t group = separate ? 1 : l.samples;
    const uint32_t x_end = std::min(l.width, block.x + block.width);
    const uint32_t y_end = std::min(l.height, block.y + block.rows);
    const auto sample = [&](const uint8_t* at) -> uint8_t {
        if (bytes == 1) {
            return *at;
        }
        uint16_t value = 0;
        std::memcpy(&value, at, 2); // libtiff has put it in this machine's byte order
        return static_cast<uint8_t>((value * 255u + 32767u) / 65535u);
    };
    for (uint32_t y = block.y; y < y_end; ++y) {
        const uint8_t* from = block.data + static_cast<size_t>(y - block.y) * block.width * group * bytes;
        uint8_t* to = out.row(static_cast<int>(y)) + static_cast<size_t>(block.x) * out.channels;
        for (uint32_t x = block.x; x < x_end; ++x, from += group * bytes, to += out.channels) {
            for (size_t s = 0; s < group; ++s) {
                const size_t index = separate ? block.plane : s;
                if (index >= static_cast<size_t>(out.channels)) {
                    break; // samples past colour and alpha are not shown
                }
                uint8_t value = sample(from + s * bytes);
                if (l.photometric == PHOTOMETRIC_MINISWHITE && index < static_cast<size_t>(l.colours)) {
                    value = static_cast<uint8_t>(255 - value);
                }
                to[index] = value;
            }
        }
    }
}

std::expected<Pixels, std::string> read_directly(TIFF* tiff, const TiffLayout& l, MemoryFile& file) {
    Pixels pixels = Pixels::make(static_cast<int>(l.width), static_cast<int>(l.height), l.channels);
    const uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? std::min<uint16_t>(l.samples, 4) : 1;
    const auto damaged = [&] { return undecodable(kDamaged, file.error); };
    if (TIFFIsTiled(tiff)) {
        uint32_t tile_width = 0;
        uint32_t tile_height = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
        const tmsize_t size = TIFFTileSize(tiff);
        if (tile_width == 0 || tile_height == 0 || size <= 0) {
            return damaged();
        }
        std::vector<uint8_t> buffer(static_cast<size_t>(size));
        for (uint16_t plane = 0; plane < planes; ++plane) {
            for (uint32_t y = 0; y < l.height; y += tile_height) {
                for (uint32_t x = 0; x < l.width; x += tile_width) {
                    const tmsize_t read =
                        TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, plane), buffer.data(), size);
                    if (read != size) {
                        return damaged();
                    }
                    put_block(l, {buffer.data(), x, y, tile_width, tile_height, plane}, pixels);
                }
            }
        }
        return pixels;
    }
    uint32_t rows_per_strip = l.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, l.height);
    const tmsize_t size = TIFFStripSize(tiff);
    const tmsize_t row_size = TIFFScanlineSize(tiff);
    if (size <= 0 || row_size <= 0) {
        return damaged();
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    for (uint16_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < l.height; y += rows_per_strip) {
            const uint32_t rows = std::min(rows_per_strip, l.height - y);
            const tmsize_t read =
                TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, plane), buffer.data(), size);
            if (read < row_size * static_cast<tmsize_t>(rows)) {
                return damaged();
            }
            put_block(l, {buffer.data(), 0, y, l.width, rows, plane}, pixels);
        }
    }
    return pixels;
}

// Inks into light, in place: CMYK (and alpha) becomes RGB (and alpha). Without a colour profile, as
// libtiff's own reader does it, so a TIFF shows alike whichever way it is read.
void cmyk_to_rgb(Pixels& pixels) {
    const int from = pixels.channels;
    const int to = from - 1;
    const uint8_t* in = pixels.data();
    uint8_t* out = pixels.data();
    const size_t count = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
    for (size_t i = 0; i < count; ++i, in += from, out += to) {
        const unsigned white = 255u - in[3];
        const uint8_t cyan = in[0];
        const uint8_t magenta = in[1];
        const uint8_t yellow = in[2];
        const uint8_t alpha = from == 5 ? in[4] : 255;
        out[0] = static_cast<uint8_t>(white * (255u - cyan) / 255u);
        out[1] = static_cast<uint8_t>(white * (255u - magenta) / 255u);
        out[2] = static_cast<uint8_t>(white * (255u - yellow) / 255u);
        if (to == 4) {
            out[3] = alpha;
        }
    }
    pixels.channels = to;
}

std::expected<Pixels, std::string> read_through_rgba(TIFF* tiff, MemoryFile& file) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) {
        return undecodable("不支持的 TIFF 格式", message);
    }
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message)) {
        return undecodable("不支持的 TIFF 格式", message);
    }
    // The rows as stored (libtiff flips them towards the asked orientation); the turn comes after.
    image.req_orientation = image.orientation;
    Pixels pixels = Pixels::make(static_cast<int>(image.width), static_cast<int>(image.height), 4);
    const int ok = TIFFRGBAImageGet(&image, pixels.words.get(), image.width, image.height);
    const bool alpha = image.alpha != 0;
    TIFFRGBAImageEnd(&image);
    if (!ok) {
        return undecodable(kDamaged, file.error);
    }
    // ABGR words into R, G, B, A bytes, whatever this machine's byte order.
    uint32_t* word = pixels.words.get();
    uint8_t* byte = pixels.data();
    const size_t count = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
    for (size_t i = 0; i < count; ++i, byte += 4) {
        const uint32_t abgr = word[i];
        byte[0] = static_cast<uint8_t>(TIFFGetR(abgr));
        byte[1] = static_cast<uint8_t>(TIFFGetG(abgr));
        byte[2] = static_cast<uint8_t>(TIFFGetB(abgr));
        byte[3] = static_cast<uint8_t>(TIFFGetA(abgr));
    }
    if (alpha) {
        // libtiff hands every kind of alpha over multiplied into the colours.
        unpremultiply(pixels.data(), pixels.stride(), pixels.width, pixels.height, 4);
        return pixels;
    }
    // Opaque: RGB, packed in place.
    uint8_t* data = pixels.data();
    for (size_t i = 0; i < count; ++i) {
        std::memmove(data + i * 3, data + i * 4, 3);
    }
    pixels.channels = 3;
    return pixels;
}

std::expected<ConvertedPicture, std::string> convert_tiff(std::string_view bytes, uint64_t pixel_limit) {
    MemoryFile file{bytes, 0, {}};
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &file);
    // A damaged directory can claim any size for a strip; no single buffer is let past this.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{1} << 30);
    // "m": no memory mapping; the bytes are already in memory.
    std::unique_ptr<TIFF, TiffClose> tiff(
        TIFFClientOpenExt("picture.tif", "rm", &file, memory_read, memory_write, memory_seek, memory_close,
                          memory_size, memory_map, memory_unmap, options.get()));
    if (!tiff) {
        return undecodable(kDamaged, file.error);
    }
    const TiffLayout layout = layout_of(tiff.get());
    if (auto size = check_size(layout.width, layout.height, pixel_limit); !size) {
        return std::unexpected(size.error());
    }
    std::expected<Pixels, std::string> pixels;
    if (reads_directly(layout)) {
        pixels = read_directly(tiff.get(), layout, file);
        if (pixels && layout.photometric == PHOTOMETRIC_SEPARATED) {
            cmyk_to_rgb(*pixels);
        }
        if (pixels && layout.alpha == EXTRASAMPLE_ASSOCALPHA) {
            unpremultiply(pixels->data(), pixels->stride(), pixels->width, pixels->height, pixels->channels);
        }
    } else {
        pixels = read_through_rgba(tiff.get(), file);
    }
    if (!pixels) {
        return std::unexpected(pixels.error());
    }
    const Pixels shown = oriented(std::move(*pixels), layout.orientation);
    // JPEG inside a TIFF is a photograph; any other compression kept every pixel.
    const bool photo = layout.compression == COMPRESSION_JPEG || layout.compression == COMPRESSION_OJPEG;
    return encoded(Rows::of(shown), photo, "image/tiff");
}

// --- files ------------------------------------------------------------------------------------------

std::expected<std::string, std::string> read_picture_file(const std::string& path) {
    const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
        return std::unexpected("读取文件失败: " + system_error_text(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return std::unexpected("读取文件失败: " + system_error_text(errno));
    }
    // A device or pipe under a picture's name would never end; only files are read.
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(std::string("读取文件失败: 不是普通文件"));
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > kPictureReadLimit) {
        return std::unexpected(std::string("图片超过 128 MB 上限"));
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    const auto read = read_full(file.get(), bytes.data(), bytes.size());
    if (!read) {
        return std::unexpected("读取文件失败: " + system_error_text(read.error()));
    }
    bytes.resize(*read); // the file shrank since it was measured
    return bytes;
}

} // namespace

std::expected<ConvertedPicture, std::string> convert_picture(std::string_view picture, uint64_t pixel_limit) {
    if (is_tiff(picture)) {
        return convert_tiff(picture, pixel_limit);
    }
    if (is_heif(picture)) {
        return convert_heif(picture, pixel_limit);
    }
    // Pictures given a HEIC or TIFF name that the web view decodes as they are.
    if (picture.starts_with("\xff\xd8\xff")) {
        return ConvertedPicture{std::string(picture), "image/jpeg", "image/jpeg"};
    }
    if (picture.starts_with("\x89PNG\r\n\x1a\n")) {
        return ConvertedPicture{std::string(picture), "image/png", "image/png"};
    }
    return undecodable(kNotConvertible);
}

Reply convert_import_picture(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    if (auto access = context.access.ensure_file_access(path); !access) {
        return fail(access.error());
    }
    auto bytes = read_picture_file(path);
    if (!bytes) {
        return fail(bytes.error());
    }
    auto converted = convert_picture(*bytes);
    bytes->clear();
    bytes->shrink_to_fit();
    if (!converted) {
        return fail(converted.error());
    }
    const bool png = converted->mime_type == "image/png";
    const std::string name = file_stem_name(path) + (png ? ".png" : ".jpg");
    // Written directly: the picture's base64 goes straight into the answer, the rest through JSON.
    const std::string head = "{\"dataUrl\":\"data:" + converted->mime_type + ";base64,";
    const std::string tail = "\",\"mimeType\":" + nlohmann::json(converted->mime_type).dump() +
                             ",\"name\":" + nlohmann::json(name).dump() +
                             ",\"convertedFrom\":" + nlohmann::json(converted->source_type).dump() + "}";
    std::string answer;
    answer.resize_and_overwrite(head.size() + base64_encoded_size(converted->bytes.size()) + tail.size(),
                                [&](char* out, size_t) {
                                    std::memcpy(out, head.data(), head.size());
                                    size_t at = head.size();
                                    at += base64_encode_into(converted->bytes, out + at);
                                    std::memcpy(out + at, tail.data(), tail.size());
                                    return at + tail.size();
                                });
    return answer;
}

} // namespace vistaloom
