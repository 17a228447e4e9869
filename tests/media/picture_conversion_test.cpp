// Converting pictures the web view cannot decode. The sources are made from pictures of known pixels by
// the real tools (heif-enc, ImageMagick's convert) or, where a tool cannot write what is needed (HEIF
// rotation boxes), by libheif's encoder; the results are read back with gdk-pixbuf, a decoder other
// than the ones under test.
#include "media/asset_commands.h"
#include "media/picture_conversion.h"
#include "project/data_url.h"
#include "shell/access/file_access_state.h"
#include "tests/media/media_runner.h"
#include "tests/pictures/test_pictures.h"
#include "tests/support/temp_dir.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vistaloom;
using namespace vistaloom::testing;

// x265 (the HEVC encoder behind heic_with_orientation below) keeps two small blocks until the process
// ends; LeakSanitizer would report them at the end of every sanitised run. Nothing the app runs encodes.
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer reads one "leak:" pattern per line and matches it against the module the
    // leaked blocks came from.
    return "leak:libx265.so\n";
}

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr Rgba kTransparent{0, 0, 0, 0}; // only its alpha is compared
// Its alpha of 128 makes it half transparent, which tests whether a colour under partial alpha
// survives conversion.
constexpr Rgba kHalfOrange{200, 100, 50, 128};

// Four quadrants: `tl`, `tr`, `bl`, `br`.
std::function<Rgba(int, int)> quadrants(Rgba tl, Rgba tr, Rgba bl, Rgba br) {
    // With 64 × 48 pixels, columns below 32 are left and rows below 24 are top, so each quadrant
    // is 32 × 24.
    return [=](int x, int y) {
        const bool left = x < kWidth / 2;
        return y < kHeight / 2 ? (left ? tl : tr) : (left ? bl : br);
    };
}

const auto kOpaque = quadrants(kRed, kGreen, kBlue, kWhite);
const auto kWithAlpha = quadrants(kRed, kTransparent, kBlue, kHalfOrange);
// The grays are evenly spaced, 85 apart, from black to white.
const auto kGrays = quadrants({0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, kWhite);

std::string png_of(const std::function<Rgba(int, int)>& colour) {
    return picture_file("png", kWidth, kHeight, colour);
}

// The colours expected at the centres of the four quadrants of what is shown, in reading order.
struct Shown {
    int width = kWidth;
    int height = kHeight;
    std::array<Rgba, 4> quadrant;
};

Shown upright(Rgba tl, Rgba tr, Rgba bl, Rgba br) {
    return {kWidth, kHeight, {tl, tr, bl, br}};
}
Shown turned(Rgba tl, Rgba tr, Rgba bl, Rgba br) {
    // A quarter turn swaps the sides, so a turned picture is shown 48 wide and 64 high.
    return {kHeight, kWidth, {tl, tr, bl, br}};
}

bool same(Rgba actual, Rgba expected, int tolerance) {
    // Where the expected alpha is 0, only the alpha is checked against the tolerance.
    if (expected[3] == 0) {
        return actual[3] <= tolerance;
    }
    return near(actual, expected, tolerance);
}

void expect_shown(const ConvertedPicture& converted, const Shown& shown, const std::string& mime_type,
                  int tolerance) {
    EXPECT_EQ(converted.mime_type, mime_type);
    // Sizes are asserted before sampling, so a wrongly turned picture stops here and no sample
    // falls outside it.
    const Decoded decoded = decode_picture(converted.bytes);
    EXPECT_EQ(decoded.format, mime_type == "image/png" ? "png" : "jpeg");
    ASSERT_EQ(decoded.width, shown.width);
    ASSERT_EQ(decoded.height, shown.height);
    for (int i = 0; i < 4; ++i) {
        // Samples sit at the quadrant centres, 1/4 and 3/4 of each side. For example, on a turned
        // 48 × 64 picture, sample 3 is at 36,48.
        const int x = (i % 2 == 0 ? 1 : 3) * shown.width / 4;
        const int y = (i < 2 ? 1 : 3) * shown.height / 4;
        const Rgba actual = decoded.at(x, y);
        EXPECT_TRUE(same(actual, shown.quadrant[static_cast<size_t>(i)], tolerance))
            << "at " << x << "," << y << ": " << describe(actual) << " for "
            << describe(shown.quadrant[static_cast<size_t>(i)]);
    }
}

std::string read_bytes(const std::string& path) {
    return vistaloom::testing::read_file(path);
}

// `tool` run on files in `dir`; answers the bytes of `output`.
std::string made_by(const TempDir& dir, std::vector<std::string> argv, const std::string& output) {
    // The tool's output and exit status are dropped; only the file it leaves at `output` is used.
    run_process(argv, "");
    return read_bytes(dir / output);
}

std::string heif_enc(const TempDir& dir, const std::string& png, const std::string& name) {
    const std::string source = dir.write(name + ".png", png);
    return made_by(dir, {"/usr/bin/heif-enc", "-q", "95", "-o", dir / (name + ".heic"), source},
                   name + ".heic");
}

std::string imagemagick(const TempDir& dir, const std::vector<std::string>& sources,
                        const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> argv = {"/usr/bin/convert"};
    for (size_t i = 0; i < sources.size(); ++i) {
        argv.push_back(dir.write(name + "-" + std::to_string(i) + ".png", sources[i]));
    }
    // The options come after every input and before the output, so they shape the TIFF that is
    // written.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir / (name + ".tif"));
    return made_by(dir, argv, name + ".tif");
}

// A HEIC whose rotation and mirroring boxes say `orientation` (EXIF numbering): heif-enc writes none.
std::string heic_with_orientation(const std::function<Rgba(int, int)>& colour, heif_orientation orientation) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
              heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    // The interleaved plane holds three 8-bit channels, so any alpha from `colour` is dropped.
    heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba c = colour(x, y);
            // Rows are reached through the plane's stride, which can be wider than 3 × width.
            std::memcpy(plane + y * stride + x * 3, c.data(), 3);
        }
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    // Only the orientation option is set; it is stored as rotation and mirror boxes next to
    // unturned pixels.
    options->image_orientation = orientation;
    EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code, heif_error_Ok);
    std::string bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // The lambda captures nothing, so it converts to the plain function pointer the C interface
    // needs. The output string reaches it through the `into` argument.
    writer.write = [](heif_context*, const void* data, size_t size, void* into) {
        static_cast<std::string*>(into)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    EXPECT_EQ(heif_context_write(context, &writer, &bytes).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return bytes;
}

// A TIFF of one strip that claims `width` × `height` 8-bit gray pixels and holds four bytes of them.
std::string tiff_claiming(uint32_t width, uint32_t height) {
    // This is a little-endian TIFF header whose first directory starts at byte 8.
    std::string bytes("II*\0\x08\0\0\0", 8);
    const auto put16 = [&](uint16_t v) {
        // Values are written low byte first, to match the little-endian header.
        bytes.append({static_cast<char>(v & 0xff), static_cast<char>(v >> 8)});
    };
    const auto put32 = [&](uint32_t v) {
        put16(static_cast<uint16_t>(v & 0xffff));
        put16(static_cast<uint16_t>(v >> 16));
    };
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        // A SHORT (type 3) fills the first half of the 4-byte value field, and two zero bytes pad
        // the rest.
        if (type == 3) {
            put16(static_cast<uint16_t>(value));
            put16(0);
        } else {
            put32(value);
        }
    };
    const uint16_t count = 8;
    // 110 = 8 header bytes + 2 for the count + 8 entries of 12 bytes + 4 for the next-directory
    // offset, so the pixels follow the directory at once.
    const uint32_t data_at = 8 + 2 + count * 12 + 4;
    put16(count);
    // Tags are written in ascending order, as TIFF requires within a directory.
    entry(256, 4, width);   // ImageWidth
    entry(257, 4, height);  // ImageLength
    entry(258, 3, 8);       // BitsPerSample
    entry(259, 3, 1);       // Compression: none
    entry(262, 3, 1);       // Photometric: min-is-black
    entry(273, 4, data_at); // StripOffsets
    entry(278, 4, height);  // RowsPerStrip
    entry(279, 4, 4);       // StripByteCounts
    // A zero offset means no further directory, so the file has one page.
    put32(0);
    // Only four bytes of pixels follow, far fewer than claimed, so any refusal has to come from
    // the header's sizes.
    bytes += "\1\2\3\4";
    return bytes;
}

} // namespace

TEST(ConvertPicture, HeicBecomesJpegOrPngAsShown) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string heic;
        Shown shown;
        const char* mime_type;
    };
    const Case cases[] = {
        {"opaque photo", heif_enc(dir, png_of(kOpaque), "opaque"), upright(kRed, kGreen, kBlue, kWhite),
         "image/jpeg"},
        {"with alpha", heif_enc(dir, png_of(kWithAlpha), "alpha"),
         upright(kRed, kTransparent, kBlue, kHalfOrange), "image/png"},
        // Turned a quarter clockwise: the bottom-left quadrant comes to the top left.
        {"rotated 90", heic_with_orientation(kOpaque, heif_orientation_rotate_90_cw),
         turned(kBlue, kRed, kWhite, kGreen), "image/jpeg"},
        {"rotated and mirrored",
         heic_with_orientation(kOpaque, heif_orientation_rotate_90_cw_then_flip_vertically),
         turned(kWhite, kGreen, kBlue, kRed), "image/jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An opaque HEIC comes back as JPEG and one with alpha as PNG, as the cases' MIME types
        // require.
        auto converted = convert_picture(c.heic);
        ASSERT_TRUE(converted) << converted.error();
        EXPECT_EQ(converted->source_type, "image/heic");
        // HEVC is lossy, so each channel may be off by up to 24.
        expect_shown(*converted, c.shown, c.mime_type, 24);
    }
}

TEST(ConvertPicture, TiffKeepsEveryPixel) {
    TempDir dir;
    const std::string opaque = png_of(kOpaque);
    const std::string alpha = png_of(kWithAlpha);
    const std::string grays = png_of(kGrays);
    const Shown quadrants_shown = upright(kRed, kGreen, kBlue, kWhite);
    const Shown alpha_shown = upright(kRed, kTransparent, kBlue, kHalfOrange);
    const Shown grays_shown = upright({0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, kWhite);
    // Turned a quarter clockwise (orientation 6): the bottom-left quadrant comes to the top left.
    const Shown turned_shown = turned(kBlue, kRed, kWhite, kGreen);
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        std::vector<std::string> options;
        Shown shown;
    };
    const Case cases[] = {
        {"8-bit RGB, LZW", {opaque}, {"-depth", "8", "-compress", "lzw", "-alpha", "off"}, quadrants_shown},
        {"16-bit RGB, Deflate",
         {opaque},
         {"-depth", "16", "-compress", "zip", "-alpha", "off"},
         quadrants_shown},
        // Unassociated alpha: the half-transparent orange keeps its colour exactly.
        {"8-bit RGBA", {alpha}, {"-depth", "8", "-compress", "lzw"}, alpha_shown},
        {"16-bit RGBA", {alpha}, {"-depth", "16"}, alpha_shown},
        {"CMYK", {opaque}, {"-colorspace", "CMYK", "-alpha", "off"}, quadrants_shown},
        {"16-bit CMYK", {opaque}, {"-colorspace", "CMYK", "-alpha", "off", "-depth", "16"}, quadrants_shown},
        {"gray", {grays}, {"-colorspace", "Gray", "-alpha", "off"}, grays_shown},
        {"gray, min-is-white",
         {grays},
         {"-colorspace", "Gray", "-alpha", "off", "-define", "tiff:photometric=min-is-white"},
         grays_shown},
        {"palette", {opaque}, {"-type", "Palette"}, quadrants_shown},
        {"tiled, planes apart",
         {alpha},
         {"-define", "tiff:tile-geometry=16x16", "-interlace", "plane"},
         alpha_shown},
        {"two pages: the first", {opaque, alpha}, {"-compress", "lzw"}, quadrants_shown},
        {"orientation 6", {opaque}, {"-orient", "RightTop", "-alpha", "off"}, turned_shown},
        {"orientation 6, palette", {opaque}, {"-orient", "RightTop", "-type", "Palette"}, turned_shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto converted = convert_picture(imagemagick(dir, c.sources, c.options, "case"));
        ASSERT_TRUE(converted) << converted.error();
        EXPECT_EQ(converted->source_type, "image/tiff");
        // TIFF goes to PNG without loss, so pixels must match exactly, alpha included.
        expect_shown(*converted, c.shown, "image/png", 0);
    }
}

TEST(ConvertPicture, JpegCompressedTiffStaysJpeg) {
    TempDir dir;
    auto converted = convert_picture(
        imagemagick(dir, {png_of(kOpaque)}, {"-compress", "jpeg", "-quality", "95"}, "photo"));
    ASSERT_TRUE(converted) << converted.error();
    // The TIFF's pixels are already JPEG-compressed, so the answer is JPEG, with the same lossy
    // tolerance as HEIC.
    expect_shown(*converted, upright(kRed, kGreen, kBlue, kWhite), "image/jpeg", 24);
}

TEST(ConvertPicture, DamagedAndForeignFilesAreRefusedWithAText) {
    TempDir dir;
    const std::string heic = heif_enc(dir, png_of(kOpaque), "photo");
    const std::string tiff = imagemagick(dir, {png_of(kOpaque)}, {"-compress", "lzw"}, "scan");
    std::string noisy_tiff = tiff;
    // This overwrites the middle of the file from byte 16 on and leaves the 8-byte header intact,
    // so the file is still taken for a TIFF.
    for (size_t i = 16; i < noisy_tiff.size() / 2; ++i) {
        noisy_tiff[i] = static_cast<char>(i * 7919);
    }
    std::string garbage(4096, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    struct Case {
        const char* name;
        std::string bytes;
        // When the decoder's own message varies, only the common prefix is compared.
        std::string text; // the whole text, or its beginning when it ends in ": "
    };
    const Case cases[] = {
        {"HEIC cut in half", heic.substr(0, heic.size() / 2), "无法解码图片: 文件已损坏或不完整"},
        {"HEIC header only", heic.substr(0, 40), "无法解码图片: 文件已损坏或不完整"},
        {"TIFF cut in half", tiff.substr(0, tiff.size() / 2), "无法解码图片: 文件已损坏或不完整"},
        {"TIFF with its pixels overwritten", noisy_tiff, "无法解码图片: "},
        {"TIFF header and noise", "II*\0" + garbage, "无法解码图片: 文件已损坏或不完整"},
        {"HEIF brand and noise",
         std::string("\0\0\0\x18"
                     "ftypheic",
                     12) +
             garbage,
         "无法解码图片: 文件已损坏或不完整"},
        {"noise", garbage, "无法解码图片: 不是 HEIC、HEIF 或 TIFF 图片"},
        {"empty", "", "无法解码图片: 不是 HEIC、HEIF 或 TIFF 图片"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto converted = convert_picture(c.bytes);
        ASSERT_FALSE(converted);
        EXPECT_TRUE(converted.error().starts_with(c.text)) << converted.error();
    }
}

TEST(ConvertPicture, PicturesOverThePixelLimitAreRefusedBeforeDecoding) {
    TempDir dir;
    // 20000 × 10001 pixels is just over 200 million; the file holds four bytes of them.
    auto huge = convert_picture(tiff_claiming(20000, 10001));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "无法解码图片: 图片有 20000 × 10001 像素，超过 2 亿像素的上限");
    // A strip within the pixel count but past the side limit.
    auto strip = convert_picture(tiff_claiming(40000, 2));
    ASSERT_FALSE(strip);
    EXPECT_EQ(strip.error(), "无法解码图片: 图片有 40000 × 2 像素，边长超过 32768 像素的上限");

    const std::string heic = heif_enc(dir, png_of(kOpaque), "photo");
    // The second argument replaces the pixel limit. The picture has 64 × 48 = 3072 pixels, so 3071
    // refuses it and 3072 accepts it, which makes the limit inclusive.
    auto over = convert_picture(heic, kWidth * kHeight - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "无法解码图片: 图片有 64 × 48 像素，超过 3071 像素的上限");
    EXPECT_TRUE(convert_picture(heic, kWidth * kHeight));
}

TEST(ConvertPicture, JpegAndPngUnderAnotherNameAreAnsweredAsTheyAre) {
    const std::string jpeg = red_blue_jpeg(32, 16);
    const std::string png = png_of(kOpaque);
    auto from_jpeg = convert_picture(jpeg);
    ASSERT_TRUE(from_jpeg);
    // Bytes that are already JPEG or PNG come back unchanged, labelled with their real type
    // whatever they were named.
    EXPECT_EQ(from_jpeg->bytes, jpeg);
    EXPECT_EQ(from_jpeg->mime_type, "image/jpeg");
    auto from_png = convert_picture(png);
    ASSERT_TRUE(from_png);
    EXPECT_EQ(from_png->bytes, png);
    EXPECT_EQ(from_png->mime_type, "image/png");
}

TEST(ConvertImportPicture, AnswersTheConvertedPictureOfAHandedOverFile) {
    TempDir dir;
    // The runner gets a runtime folder inside the temporary directory, so nothing it writes lands
    // outside.
    const std::string runtime = dir.mkdir("runtime");
    const std::string folder = dir.mkdir("in");
    const std::string photo = dir.write("in/照片 1.heic", heif_enc(dir, png_of(kOpaque), "photo"));
    const std::string scan = dir.write("in/scan.TIF", imagemagick(dir, {png_of(kWithAlpha)}, {}, "scan"));
    const std::string noise = dir.write("in/noise.heif", std::string(100, 'x'));
    const std::string huge = folder + "/huge.tiff";
    // ftruncate makes a sparse file one byte over kPictureReadLimit, so the size refusal is tested
    // without writing 128 MB.
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPictureReadLimit + 1)), 0);
    ::close(fd);
    const std::string pipe = folder + "/pipe.tif";
    // A FIFO and, further down, the folder itself both test the refusal of anything that is not a
    // regular file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const auto convert = [](const std::string& path) {
        return command("convert_import_picture", {{"path", path}});
    };

    // The answers come back in request order: 0 asks before any grant, 1 is the grant_file answer
    // (not checked), 2 is the photo, 3 grants the folder, and 4 to 9 are the scan, noise, huge,
    // pipe, folder and missing cases.
    const auto out = run({convert(photo), ordered_json({{"grant_file", photo}}), convert(photo),
                          ordered_json({{"grant_folder", folder}}), convert(scan), convert(noise),
                          convert(huge), convert(pipe), convert(folder), convert(folder + "/missing.heic")},
                         {"XDG_RUNTIME_DIR=" + runtime});
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0], error(kFileRefusal)) << "only files handed over are read";

    struct Expected {
        size_t line;
        const char* mime_type;
        const char* name;
        const char* from;
        Shown shown;
        int tolerance;
    };
    const Expected converted[] = {
        {2, "image/jpeg", "照片 1.jpg", "image/heic", upright(kRed, kGreen, kBlue, kWhite), 24},
        {4, "image/png", "scan.png", "image/tiff", upright(kRed, kTransparent, kBlue, kHalfOrange), 0},
    };
    for (const Expected& e : converted) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(out[e.line].contains("ok")) << out[e.line].dump();
        const ordered_json& answer = out[e.line]["ok"];
        std::vector<std::string> keys;
        for (const auto& [key, value] : answer.items()) {
            keys.push_back(key);
        }
        // ordered_json keeps the answer's keys in the order they arrived, so this pins the field
        // order too.
        EXPECT_EQ(keys, (std::vector<std::string>{"dataUrl", "mimeType", "name", "convertedFrom"}));
        EXPECT_EQ(answer["mimeType"], e.mime_type);
        // The stem is kept, spaces and non-ASCII letters included, and the extension follows the
        // new type: .heic becomes .jpg and .TIF becomes .png.
        EXPECT_EQ(answer["name"], e.name);
        EXPECT_EQ(answer["convertedFrom"], e.from);
        auto picture = decode_data_url(answer["dataUrl"].get<std::string>());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->mime_type, e.mime_type);
        // The decoded bytes are wrapped as a ConvertedPicture so that the same quadrant check
        // applies to answers from the runner.
        expect_shown({picture->bytes, e.mime_type, e.from}, e.shown, e.mime_type, e.tolerance);
    }
    EXPECT_EQ(out[5], error("无法解码图片: 不是 HEIC、HEIF 或 TIFF 图片"));
    EXPECT_EQ(out[6], error("图片超过 128 MB 上限"));
    EXPECT_EQ(out[7], error("读取文件失败: 不是普通文件"));
    EXPECT_EQ(out[8], error("读取文件失败: 不是普通文件"));
    EXPECT_EQ(out[9], error("读取文件失败: No such file or directory"));
}
