#include "shell/pictures/picture_levels.h"

#include "base/jpeg_errors.h"
#include "base/orientation.h"
#include "base/picture_limits.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// After jpeglib.h: the error codes.
#include <jerror.h>

namespace vistaloom {

namespace {

constexpr int kJpegQuality = 90;
constexpr const char* kOverBudget = "图片解码所需内存超过上限";

// Tightly packed rows of 3 (RGB) or 4 (RGBA) channels.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::unique_ptr<uint8_t[]> data;

    static Pixels make(int width, int height, int channels) {
        Pixels pixels{width, height, channels, nullptr};
        // Not zero-filled: every byte is written before it is read.
        pixels.data = std::make_unique_for_overwrite<uint8_t[]>(pixels.size());
        return pixels;
    }
    size_t stride() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
    size_t size() const { return stride() * static_cast<size_t>(height); }
    uint8_t* row(int y) { return data.get() + stride() * static_cast<size_t>(y); }
    const uint8_t* row(int y) const { return data.get() + stride() * static_cast<size_t>(y); }
};

// The size a picture of `width` × `height` takes at `longest_side`: the longest side exactly that,
// the other in proportion, and never larger than it is.
std::pair<int, int> level_size(int width, int height, int longest_side) {
    const int longest = std::max(width, height);
    if (longest <= longest_side) {
        return {width, height};
    }
    const auto scaled = [&](int side) {
        return std::max(
            1, static_cast<int>((static_cast<int64_t>(side) * longest_side + longest / 2) / longest));
    };
    return width >= height ? std::pair{longest_side, scaled(height)} : std::pair{scaled(width), longest_side};
}

// --- EXIF orientation ------------------------------------------------------------------------------

// The orientation tag of IFD0, read the way browsers read it: "Exif\0\0", a TIFF header, then tag 0x0112
// as one SHORT. Anything malformed means no orientation.
int exif_orientation(std::string_view app1) {
    if (app1.size() < 14 || app1.substr(0, 6) != std::string_view("Exif\0\0", 6)) {
        return 1;
    }
    const std::string_view tiff = app1.substr(6);
    const bool little = tiff.substr(0, 2) == "II";
    if (!little && tiff.substr(0, 2) != "MM") {
        return 1;
    }
    const auto get16 = [&](size_t at) -> uint32_t {
        const auto a = static_cast<unsigned char>(tiff[at]);
        const auto b = static_cast<unsigned char>(tiff[at + 1]);
        return little ? (a | (b << 8)) : ((a << 8) | b);
    };
    const auto get32 = [&](size_t at) -> uint32_t {
        return little ? (get16(at) | (get16(at + 2) << 16)) : ((get16(at) << 16) | get16(at + 2));
    };
    if (get16(2) != 42) {
        return 1;
    }
    const size_t ifd = get32(4);
    if (ifd + 2 > tiff.size()) {
        return 1;
    }
    const size_t count = get16(ifd);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > tiff.size()) {
            return 1;
        }
        if (get16(entry) == 0x0112) {
            const uint32_t value = get16(entry + 8);
            return get16(entry + 2) == 3 && get32(entry + 4) == 1 && value >= 1 && value <= 8
                       ? static_cast<int>(value)
                       : 1;
        }
    }
    return 1;
}

// The picture as it is shown: orientations 2 to 8 mirror and turn the stored rows.
Pixels oriented(Pixels source, int orientation) {
    if (orientation <= 1 || orientation > 8) {
        return source;
    }
    const bool swaps = orientation_swaps(orientation);
    Pixels out = Pixels::make(swaps ? source.height : source.width, swaps ? source.width : source.height,
                              source.channels);
    copy_oriented(source.row(0), source.stride(), source.width, source.height, source.channels, out.row(0),
                  out.stride(), orientation);
    return out;
}

// --- resampling ------------------------------------------------------------------------------------

// Area averaging: each output pixel is the mean of the input it covers, weighted by how much of each
// input pixel it covers. Made for shrinking by less than the next DCT scale step (a factor below 2),
// where it keeps fine detail without the aliasing of nearest or bilinear sampling.
struct Taps {
    std::vector<int> first;   // first input index per output index
    std::vector<int> count;   // number of inputs per output index
    std::vector<int> weights; // weights of 1 << 14 in total per output index, concatenated
    std::vector<size_t> at;   // where each output's weights start
};

Taps area_taps(int from, int to) {
    Taps taps;
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * scale;
        const double end = std::min<double>(from, (i + 1) * scale);
        const int first = static_cast<int>(begin);
        const int last = std::min(from - 1, static_cast<int>(std::ceil(end)) - 1);
        taps.first.push_back(first);
        taps.count.push_back(last - first + 1);
        taps.at.push_back(taps.weights.size());
        // Each weight is the step between rounded running totals: never negative, and 1 << 14 together,
        // so a sum of weighted bytes never passes 255 << 14.
        int given = 0;
        for (int j = first; j <= last; ++j) {
            const double covered_to = std::min<double>(end, j + 1) - begin;
            const int total = j == last ? 1 << 14 : static_cast<int>(covered_to / scale * (1 << 14) + 0.5);
            taps.weights.push_back(total - given);
            given = total;
        }
    }
    return taps;
}

Pixels resampled(const Pixels& source, int width, int height) {
    const int c = source.channels;
    const Taps across = area_taps(source.width, width);
    const Taps down = area_taps(source.height, height);
    // Rows first: the second pass then has fewer rows to go through.
    Pixels tall = Pixels::make(source.width, height, c);
    std::vector<uint32_t> sums(source.stride());
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 1u << 13);
        const int* weight = &down.weights[down.at[static_cast<size_t>(y)]];
        for (int t = 0; t < down.count[static_cast<size_t>(y)]; ++t) {
            const uint8_t* from = source.row(down.first[static_cast<size_t>(y)] + t);
            const auto w = static_cast<uint32_t>(weight[t]);
            for (size_t i = 0; i < sums.size(); ++i) {
                sums[i] += w * from[i];
            }
        }
        uint8_t* to = tall.row(y);
        for (size_t i = 0; i < sums.size(); ++i) {
            to[i] = static_cast<uint8_t>(sums[i] >> 14);
        }
    }
    Pixels out = Pixels::make(width, height, c);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = tall.row(y);
        uint8_t* to = out.row(y);
        for (int x = 0; x < width; ++x) {
            const auto i = static_cast<size_t>(x);
            const int* weight = &across.weights[across.at[i]];
            const uint8_t* p = from + static_cast<size_t>(across.first[i]) * static_cast<size_t>(c);
            uint32_t channel[4] = {1u << 13, 1u << 13, 1u << 13, 1u << 13};
            for (int t = 0; t < across.count[i]; ++t, p += c) {
                const auto w = static_cast<uint32_t>(weight[t]);
                channel[0] += w * p[0];
                channel[1] += w * p[1];
                channel[2] += w * p[2];
                if (c == 4) {
                    channel[3] += w * p[3];
                }
            }
            for (int k = 0; k < c; ++k) {
                to[i * static_cast<size_t>(c) + static_cast<size_t>(k)] =
                    static_cast<uint8_t>(channel[k] >> 14);
            }
        }
    }
    return out;
}

// --- JPEG ------------------------------------------------------------------------------------------

// Everything a decode changes lives in these, outside the frame that calls setjmp.
struct JpegHeader {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    int orientation = 1;
};

// Reads the header (and the orientation) of a JPEG into `h`; false, with `h.info` destroyed, when it is
// damaged.
bool read_jpeg_header(std::string_view bytes, JpegHeader& h) {
    h.info.err = install_jpeg_errors(h.errors);
    if (setjmp(h.errors.jump) != 0) {
        jpeg_destroy_decompress(&h.info);
        return false;
    }
    jpeg_create_decompress(&h.info);
    // A progressive JPEG keeps every coefficient of the picture (two bytes a sample) whatever the DCT
    // scale; past the budget libjpeg asks for a backing store, which this build does not have, and fails
    // before it allocates.
    h.info.mem->max_memory_to_use = static_cast<long>(kLevelMemoryBudget);
    jpeg_mem_src(&h.info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&h.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&h.info, TRUE);
    for (jpeg_saved_marker_ptr marker = h.info.marker_list; marker != nullptr; marker = marker->next) {
        const std::string_view payload(reinterpret_cast<const char*>(marker->data), marker->data_length);
        if (marker->marker == JPEG_APP0 + 1 && payload.starts_with(std::string_view("Exif\0\0", 6))) {
            h.orientation = exif_orientation(payload);
            break;
        }
    }
    return true;
}

struct JpegDecode {
    JpegHeader header;
    std::string refusal; // why a picture that decodes was not decoded
    Pixels pixels;
    int full_width = 0; // before DCT scaling
    int full_height = 0;
};

// Adobe writes CMYK inverted; others plain. As browsers do, no colour profile is applied.
void cmyk_to_rgb(const uint8_t* cmyk, uint8_t* rgb, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        for (int i = 0; i < 3; ++i) {
            const int ink = inverted ? cmyk[i] : 255 - cmyk[i];
            rgb[i] = static_cast<uint8_t>(ink * k / 255);
        }
    }
}

bool decode_jpeg(std::string_view bytes, int longest_side, JpegDecode& d) {
    if (!read_jpeg_header(bytes, d.header)) {
        return false;
    }
    // From here on, errors jump back to this frame.
    if (setjmp(d.header.errors.jump) != 0) {
        jpeg_destroy_decompress(&d.header.info);
        return false;
    }
    // The smallest DCT scale (n/8) that still gives at least the level's size: the decoder then never
    // produces the full-size pixels of a picture shown small.
    d.full_width = static_cast<int>(d.header.info.image_width);
    d.full_height = static_cast<int>(d.header.info.image_height);
    d.refusal = picture_limit_excess(d.header.info.image_width, d.header.info.image_height);
    if (!d.refusal.empty()) {
        jpeg_destroy_decompress(&d.header.info);
        return false;
    }
    const int longest = std::max(d.full_width, d.full_height);
    const int target = std::min(longest, longest_side);
    int eighths = 8;
    while (eighths > 1 && (static_cast<int64_t>(longest) * (eighths - 1) + 7) / 8 >= target) {
        --eighths;
    }
    d.header.info.scale_num = static_cast<unsigned int>(eighths);
    d.header.info.scale_denom = 8;
    const bool cmyk =
        d.header.info.jpeg_color_space == JCS_CMYK || d.header.info.jpeg_color_space == JCS_YCCK;
    d.header.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d.header.info);
    const int width = static_cast<int>(d.header.info.output_width);
    const int height = static_cast<int>(d.header.info.output_height);
    d.pixels = Pixels::make(width, height, 3);
    std::vector<uint8_t> cmyk_rows(cmyk ? static_cast<size_t>(width) * 4 : 0);
    while (d.header.info.output_scanline < d.header.info.output_height) {
        const int y = static_cast<int>(d.header.info.output_scanline);
        JSAMPROW row = cmyk ? cmyk_rows.data() : d.pixels.row(y);
        jpeg_read_scanlines(&d.header.info, &row, 1);
        if (cmyk) {
            cmyk_to_rgb(cmyk_rows.data(), d.pixels.row(y), width, d.header.info.saw_Adobe_marker != 0);
        }
    }
    jpeg_finish_decompress(&d.header.info);
    jpeg_destroy_decompress(&d.header.info);
    return true;
}

struct JpegEncode {
    jpeg_compress_struct info{};
    JpegErrors errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool encode_jpeg_into(const Pixels& pixels, JpegEncode& e) {
    e.info.err = install_jpeg_errors(e.errors);
    if (setjmp(e.errors.jump) != 0) {
        jpeg_destroy_compress(&e.info);
        return false;
    }
    jpeg_create_compress(&e.info);
    jpeg_mem_dest(&e.info, &e.buffer, &e.size);
    e.info.image_width = static_cast<JDIMENSION>(pixels.width);
    e.info.image_height = static_cast<JDIMENSION>(pixels.height);
    e.info.input_components = 3;
    e.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, kJpegQuality, TRUE);
    jpeg_start_compress(&e.info, TRUE);
    std::vector<uint8_t> rgb(pixels.channels == 3 ? 0 : static_cast<size_t>(pixels.width) * 3);
    while (e.info.next_scanline < e.info.image_height) {
        const uint8_t* row = pixels.row(static_cast<int>(e.info.next_scanline));
        if (pixels.channels == 4) {
            for (int x = 0; x < pixels.width; ++x) {
                std::memcpy(&rgb[static_cast<size_t>(x) * 3], row + static_cast<size_t>(x) * 4, 3);
            }
            row = rgb.data();
        }
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
        jpeg_write_scanlines(&e.info, rows, 1);
    }
    jpeg_finish_compress(&e.info);
    jpeg_destroy_compress(&e.info);
    return true;
}

std::expected<ReducedPicture, std::string> encoded_jpeg(const Pixels& pixels) {
    JpegEncode e;
    const bool ok = encode_jpeg_into(pixels, e);
    std::string bytes;
    if (ok) {
        bytes.assign(reinterpret_cast<const char*>(e.buffer), e.size);
    }
    std::free(e.buffer);
    if (!ok) {
        return std::unexpected(std::string("JPEG 编码失败: ") + e.errors.message);
    }
    return ReducedPicture{std::move(bytes), "image/jpeg", pixels.width, pixels.height};
}

std::expected<ReducedPicture, std::string> reduce_jpeg(std::string_view bytes, int longest_side) {
    JpegDecode d;
    if (!decode_jpeg(bytes, longest_side, d)) {
        if (!d.refusal.empty()) {
            return std::unexpected(std::move(d.refusal));
        }
        if (d.header.errors.manager.msg_code == JERR_NO_BACKING_STORE) {
            return std::unexpected(std::string(kOverBudget));
        }
        return std::unexpected(std::string("JPEG 解码失败: ") + d.header.errors.message);
    }
    // Sized from the full picture: the DCT-scaled one has its sides rounded up.
    auto [width, height] = level_size(d.full_width, d.full_height, longest_side);
    // A DCT scale can give the level's size exactly (and small pictures are not reduced at all).
    Pixels reduced = d.pixels.width == width && d.pixels.height == height
                         ? std::move(d.pixels)
                         : resampled(d.pixels, width, height);
    d.pixels = {};
    return encoded_jpeg(oriented(std::move(reduced), d.header.orientation));
}

// --- other formats, through gdk-pixbuf ---------------------------------------------------------------

// Formats told apart by their first bytes, as browsers sniff pictures; the media type the board gives
// may be wrong. SVG (drawn sharp at every size by the page) and formats without a loader here are left
// to the page.
const char* pixbuf_format(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
        return "png";
    }
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
        return "gif";
    }
    if (bytes.starts_with("BM")) {
        return "bmp";
    }
    if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4))) {
        return "tiff";
    }
    if (bytes.starts_with(std::string_view("\0\0\1\0", 4))) {
        return "ico";
    }
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
        return "webp";
    }
    return nullptr;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Owned = std::unique_ptr<T, GObjectUnref>;

std::string error_text(GError* error) {
    std::string text = error != nullptr ? error->message : "未知错误";
    if (error != nullptr) {
        g_error_free(error);
    }
    return text;
}

bool has_transparency(const Pixels& pixels) {
    if (pixels.channels != 4) {
        return false;
    }
    const size_t count = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
    for (size_t i = 0; i < count; ++i) {
        if (pixels.data[i * 4 + 3] != 255) {
            return true;
        }
    }
    return false;
}

std::expected<ReducedPicture, std::string> encoded_png(const Pixels& pixels) {
    Owned<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(pixels.data.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     pixels.width, pixels.height,
                                                     static_cast<int>(pixels.stride()), nullptr, nullptr));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // Fast compression: the answer crosses a local socket, and the page waits for it.
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &error, "compression", "1",
                                   nullptr)) {
        return std::unexpected("PNG 编码失败: " + error_text(error));
    }
    std::string bytes(buffer, size);
    g_free(buffer);
    return ReducedPicture{std::move(bytes), "image/png", pixels.width, pixels.height};
}

// Header pieces: the loaders announce the size (size-prepared) within the first few hundred bytes of
// every format here, and a piece is all they may decode before the size is answered.
constexpr size_t kHeaderPiece = 4096;

// What the size-prepared handler learns and decides.
struct PixbufRequest {
    int longest_side = 0;
    bool prepared = false;
    std::string refusal;
};

// Writes `bytes` into `loader` a header piece at a time until the size is answered, then the rest at
// once; stops at the first error (left in `error`) and once the picture is refused, whether or not the
// loader heeded the 0 × 0 size.
bool write_after_size(GdkPixbufLoader* loader, std::string_view bytes, const PixbufRequest& request,
                      GError** error) {
    size_t at = 0;
    while (at < bytes.size() && request.refusal.empty()) {
        const size_t piece = request.prepared ? bytes.size() - at : std::min(kHeaderPiece, bytes.size() - at);
        if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), piece,
                                     error)) {
            return false;
        }
        at += piece;
    }
    return true;
}

std::expected<ReducedPicture, std::string> reduce_with_pixbuf(std::string_view bytes, const char* format,
                                                              int longest_side) {
    GError* error = nullptr;
    Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(format, &error));
    if (!loader) {
        return std::unexpected(error_text(error));
    }
    PixbufRequest request{longest_side, false, {}};
    // Loaders that can (JPEG) decode at the asked size; the others decode the whole picture (four bytes a
    // pixel) and scale it once decoded, so the size is checked against the limits and the budget here,
    // before the loader allocates. A size of 0 × 0 tells a loader to stop without allocating.
    const auto on_size = +[](GdkPixbufLoader* self, int width, int height, gpointer data) {
        auto& asked = *static_cast<PixbufRequest*>(data);
        asked.prepared = true;
        const auto w = static_cast<uint64_t>(std::max(width, 0));
        const auto h = static_cast<uint64_t>(std::max(height, 0));
        asked.refusal = picture_limit_excess(w, h);
        if (asked.refusal.empty() && w * h * 4 > kLevelMemoryBudget) {
            asked.refusal = kOverBudget;
        }
        if (!asked.refusal.empty()) {
            gdk_pixbuf_loader_set_size(self, 0, 0);
            return;
        }
        const auto [level_width, level_height] = level_size(width, height, asked.longest_side);
        gdk_pixbuf_loader_set_size(self, level_width, level_height);
    };
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size), &request);
    const bool written = write_after_size(loader.get(), bytes, request, &error);
    if (!request.refusal.empty()) {
        if (error != nullptr) {
            g_error_free(error);
        }
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return std::unexpected(std::move(request.refusal));
    }
    if (!written) {
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return std::unexpected(error_text(error));
    }
    if (!gdk_pixbuf_loader_close(loader.get(), &error)) {
        return std::unexpected(error_text(error));
    }
    GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (loaded == nullptr) {
        return std::unexpected(std::string("图片解码失败"));
    }
    Owned<GdkPixbuf> turned(gdk_pixbuf_apply_embedded_orientation(loaded));
    // Some loaders (animations) ignore the asked size.
    auto [width, height] =
        level_size(gdk_pixbuf_get_width(turned.get()), gdk_pixbuf_get_height(turned.get()), longest_side);
    if (width != gdk_pixbuf_get_width(turned.get()) || height != gdk_pixbuf_get_height(turned.get())) {
        turned.reset(gdk_pixbuf_scale_simple(turned.get(), width, height, GDK_INTERP_BILINEAR));
    }
    GdkPixbuf* pixbuf = turned.get();
    if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
        return std::unexpected(std::string("图片解码失败"));
    }
    const int channels = gdk_pixbuf_get_has_alpha(pixbuf) ? 4 : 3;
    Pixels pixels = Pixels::make(width, height, channels);
    const guchar* from = gdk_pixbuf_read_pixels(pixbuf);
    const auto stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels.row(y), from + stride * static_cast<size_t>(y), pixels.stride());
    }
    return has_transparency(pixels) ? encoded_png(pixels) : encoded_jpeg(pixels);
}

// A JPEG's shown size, from its header alone.
std::optional<std::pair<int, int>> jpeg_size(std::string_view bytes) {
    JpegHeader h;
    if (!read_jpeg_header(bytes, h)) {
        return std::nullopt;
    }
    const int width = static_cast<int>(h.info.image_width);
    const int height = static_cast<int>(h.info.image_height);
    jpeg_destroy_decompress(&h.info);
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return orientation_swaps(h.orientation) ? std::pair{height, width} : std::pair{width, height};
}

// The size gdk-pixbuf announces once it has read enough of the header; the pixels are never decoded.
std::optional<std::pair<int, int>> pixbuf_size(std::string_view bytes, const char* format) {
    Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(format, nullptr));
    if (!loader) {
        return std::nullopt;
    }
    std::optional<std::pair<int, int>> size;
    const auto on_size = +[](GdkPixbufLoader* self, int width, int height, gpointer data) {
        *static_cast<std::optional<std::pair<int, int>>*>(data) = std::pair{width, height};
        // 0 × 0 tells the loader to stop there: most loaders allocate the full-size pixels right after
        // (the PNG loader whatever size is asked) and decode what the written piece holds.
        gdk_pixbuf_loader_set_size(self, 0, 0);
    };
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size), &size);
    for (size_t at = 0; at < bytes.size() && !size; at += kHeaderPiece) {
        const std::string_view piece = bytes.substr(at, kHeaderPiece);
        if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(piece.data()),
                                     piece.size(), nullptr)) {
            break;
        }
    }
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!size || size->first <= 0 || size->second <= 0) {
        return std::nullopt;
    }
    return size;
}

} // namespace

std::optional<std::pair<int, int>> picture_size(std::string_view picture) {
    if (picture.starts_with("\xff\xd8\xff")) {
        return jpeg_size(picture);
    }
    if (const char* format = pixbuf_format(picture)) {
        return pixbuf_size(picture, format);
    }
    return std::nullopt;
}

std::expected<ReducedPicture, std::string> reduce_picture(std::string_view picture, int longest_side) {
    if (longest_side < 1 || longest_side > kMaxLevel) {
        return std::unexpected(std::string("无效的尺寸"));
    }
    if (picture.starts_with("\xff\xd8\xff")) {
        return reduce_jpeg(picture, longest_side);
    }
    if (const char* format = pixbuf_format(picture)) {
        return reduce_with_pixbuf(picture, format, longest_side);
    }
    return std::unexpected(std::string("不支持的图片格式"));
}

} // namespace vistaloom
