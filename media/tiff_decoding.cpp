#include "media/tiff_decoding.h"

#include "media/picture_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vistaloom::conversion {

namespace {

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

} // namespace

bool is_tiff(std::string_view bytes) {
    for (std::string_view magic : {std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
                                   std::string_view("II+\0", 4), std::string_view("MM\0+", 4)}) {
        if (bytes.starts_with(magic)) {
            return true;
        }
    }
    return false;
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

} // namespace vistaloom::conversion
