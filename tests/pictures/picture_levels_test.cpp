// Levels: the size rule, the orientation a browser shows, colours through each decoding route, and
// transparency, read back with another decoder.
#include "shell/pictures/picture_levels.h"
#include "tests/pictures/test_pictures.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vistaloom;
using namespace vistaloom::testing;

TEST(PictureLevels, LongestSideIsTheLevelAndNeverEnlarged) {
    struct Case {
        const char* name;
        int width, height, level;
        int expected_width, expected_height;
    };
    // Each size scales the longest side to the level. For example, landscape 1000 × 600 at 256
    // gives 600 × 256 / 1000 = 153.6, rounded to 154. The thin strip gives 3 × 64 / 2000 = 0.096,
    // which is kept at one pixel. An eighth of 1000 is 125, still above 100. An eighth of 1024 is
    // exactly 128.
    const Case cases[] = {
        {"landscape", 1000, 600, 256, 256, 154},
        {"portrait", 600, 1000, 256, 154, 256},
        {"past the smallest DCT scale", 1000, 600, 100, 100, 60},
        {"a DCT scale exactly", 1024, 512, 128, 128, 64},
        {"exactly its size", 1000, 600, 1000, 1000, 600},
        {"smaller than the level", 1000, 600, 2048, 1000, 600},
        {"a thin strip keeps one pixel", 2000, 3, 64, 64, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // red_blue_jpeg makes a picture red on its left half and blue on its right.
        auto reduced = reduce_picture(red_blue_jpeg(c.width, c.height), c.level);
        ASSERT_TRUE(reduced) << reduced.error();
        EXPECT_EQ(reduced->mime_type, "image/jpeg");
        EXPECT_EQ(std::pair(reduced->width, reduced->height), std::pair(c.expected_width, c.expected_height));
        // The result is read back by a separate decoder, so size and colour are checked on the
        // bytes sent, not on the producer's own view.
        const Decoded decoded = decode_picture(reduced->bytes);
        EXPECT_EQ(decoded.format, "jpeg");
        ASSERT_EQ(std::pair(decoded.width, decoded.height), std::pair(c.expected_width, c.expected_height));
        // The halves stay where they were: no channel swapped, no row or column mirrored.
        const int y = decoded.height / 2;
        // Sampling at 1/8 and 7/8 of the width keeps away from the middle edge, where JPEG blurs
        // the two colours together. In the 64 × 1 strip these are x = 8 and x = 56.
        EXPECT_TRUE(near(decoded.at(decoded.width / 8, y), kRed))
            << describe(decoded.at(decoded.width / 8, y));
        EXPECT_TRUE(near(decoded.at(decoded.width * 7 / 8, y), kBlue))
            << describe(decoded.at(decoded.width * 7 / 8, y));
    }
}

TEST(PictureLevels, TurnedAsTheExifOrientationSays) {
    // The fixture is 64 × 32, red on the left, blue on the right, recorded as orientation 6 (turn right):
    // it is shown 32 × 64, red at the top.
    const std::string fixture_jpeg = picture_fixture("orientation6.jpg");
    // At level 16 the shown 32 × 64 becomes 8 × 16: the longer side 64 goes to 16, a quarter.
    for (const auto& [level, width, height] : {std::tuple{1024, 32, 64}, std::tuple{16, 8, 16}}) {
        SCOPED_TRACE(level);
        auto reduced = reduce_picture(fixture_jpeg, level);
        ASSERT_TRUE(reduced) << reduced.error();
        const Decoded decoded = decode_picture(reduced->bytes);
        ASSERT_EQ(std::pair(decoded.width, decoded.height), std::pair(width, height));
        // After the right turn, the stored left half (red) is on top, so red is checked near the
        // top and blue near the bottom.
        EXPECT_TRUE(near(decoded.at(width / 2, height / 8), kRed))
            << describe(decoded.at(width / 2, height / 8));
        EXPECT_TRUE(near(decoded.at(width / 2, height * 7 / 8), kBlue));
    }

    // Every orientation, on quadrants red | green over blue | white, as shown by the EXIF rules.
    const std::string quadrants = picture_file("jpeg", 64, 32, [](int x, int y) {
        return y < 16 ? (x < 32 ? kRed : kGreen) : (x < 32 ? kBlue : kWhite);
    });
    struct Case {
        int orientation;
        Rgba top_left, top_right, bottom_left, bottom_right;
    };
    // The corner colours each orientation shows. For 6, the left column (red over blue) turns
    // right into the top row with blue first, giving blue, red on top and white, green below.
    const Case cases[] = {
        {1, kRed, kGreen, kBlue, kWhite}, {2, kGreen, kRed, kWhite, kBlue}, {3, kWhite, kBlue, kGreen, kRed},
        {4, kBlue, kWhite, kRed, kGreen}, {5, kRed, kBlue, kGreen, kWhite}, {6, kBlue, kRed, kWhite, kGreen},
        {7, kWhite, kGreen, kBlue, kRed}, {8, kGreen, kWhite, kRed, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        auto reduced = reduce_picture(with_orientation(quadrants, c.orientation), 32);
        ASSERT_TRUE(reduced) << reduced.error();
        const Decoded d = decode_picture(reduced->bytes);
        // Orientations 5 to 8 swap width and height. So the 64 × 32 file at level 32 shows 16 ×
        // 32, and the others show 32 × 16.
        const bool turned = c.orientation >= 5;
        ASSERT_EQ(std::pair(d.width, d.height), turned ? std::pair(16, 32) : std::pair(32, 16));
        const int w = d.width;
        const int h = d.height;
        // Quarter points are the centres of the four quadrants, far from any edge between colours.
        EXPECT_TRUE(near(d.at(w / 4, h / 4), c.top_left)) << describe(d.at(w / 4, h / 4));
        EXPECT_TRUE(near(d.at(w * 3 / 4, h / 4), c.top_right)) << describe(d.at(w * 3 / 4, h / 4));
        EXPECT_TRUE(near(d.at(w / 4, h * 3 / 4), c.bottom_left)) << describe(d.at(w / 4, h * 3 / 4));
        EXPECT_TRUE(near(d.at(w * 3 / 4, h * 3 / 4), c.bottom_right)) << describe(d.at(w * 3 / 4, h * 3 / 4));
    }
}

TEST(PictureLevels, ColoursSurviveEveryDecodingRoute) {
    // A CMYK JPEG with Adobe's inverted ink values (as ImageMagick and Photoshop write it), shown red.
    auto cmyk = reduce_picture(picture_fixture("cmyk.jpg"), 64);
    ASSERT_TRUE(cmyk) << cmyk.error();
    const Decoded from_cmyk = decode_picture(cmyk->bytes);
    // A wider tolerance of 60 than the default, for the colour lost going from CMYK to RGB and
    // through two JPEG encodings.
    EXPECT_TRUE(near(from_cmyk.at(from_cmyk.width / 2, from_cmyk.height / 2), kRed, 60))
        << describe(from_cmyk.at(from_cmyk.width / 2, from_cmyk.height / 2));

    // An opaque PNG goes out as JPEG, smaller to send and faster to decode.
    const std::string opaque_png =
        picture_file("png", 200, 100, [](int x, int) { return x < 100 ? kGreen : kWhite; });
    auto opaque = reduce_picture(opaque_png, 50);
    ASSERT_TRUE(opaque) << opaque.error();
    EXPECT_EQ(opaque->mime_type, "image/jpeg");
    const Decoded from_png = decode_picture(opaque->bytes);
    // 200 × 100 at level 50 gives 50 × 25. So x = 10 falls in the green half and x = 40 in the
    // white.
    EXPECT_EQ(std::pair(from_png.width, from_png.height), std::pair(50, 25));
    EXPECT_TRUE(near(from_png.at(10, 12), kGreen));
    EXPECT_TRUE(near(from_png.at(40, 12), kWhite));
}

TEST(PictureLevels, TransparencyIsKept) {
    constexpr Rgba kClear{0, 0, 0, 0};
    const std::string png =
        picture_file("png", 400, 200, [](int x, int) { return x < 200 ? kClear : kGreen; });
    auto reduced = reduce_picture(png, 100);
    ASSERT_TRUE(reduced) << reduced.error();
    // Because the picture has clear pixels, it goes out as PNG, not JPEG.
    EXPECT_EQ(reduced->mime_type, "image/png");
    const Decoded decoded = decode_picture(reduced->bytes);
    EXPECT_EQ(decoded.format, "png");
    ASSERT_TRUE(decoded.has_alpha);
    ASSERT_EQ(std::pair(decoded.width, decoded.height), std::pair(100, 50));
    // Only the alpha byte is checked in the clear half.
    EXPECT_EQ(decoded.at(20, 25)[3], 0);
    // Exact equality, not near: PNG is lossless, so the green comes back unchanged.
    EXPECT_EQ(decoded.at(80, 25), kGreen);
}

TEST(PictureLevels, WhatCannotBeDecodedHereFails) {
    const std::string jpeg = red_blue_jpeg(64, 32);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"SVG", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)"},
        {"SVG behind an XML declaration",
         R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg"/>)"},
        {"AVIF", std::string("\0\0\0\x1c"
                             "ftypavif",
                             12) +
                     std::string(100, '\0')},
        {"nothing", ""},
        {"a JPEG cut inside its header", jpeg.substr(0, 20)},
        {"a PNG signature and nothing else", "\x89PNG\r\n\x1a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only failure is checked here, not the text of the error.
        auto reduced = reduce_picture(c.bytes, 256);
        EXPECT_FALSE(reduced);
    }
}

TEST(PictureLevels, ShownSizeComesFromTheHeaderTurnedByOrientation) {
    const std::string photo = red_blue_jpeg(64, 32);
    const std::string png = picture_file("png", 10, 20, [](int, int) { return kRed; });
    const std::string gif("GIF89a\x07\x00\x03\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                          "\x2c\x00\x00\x00\x00\x07\x00\x03\x00\x00\x02\x02\x44\x01\x00\x3b",
                          35);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<int, int>> expected;
    };
    // Orientations 6 and 7 swap the sides, while 3 only turns the picture upside down, so its size
    // stays.
    const Case cases[] = {
        {"jpeg", photo, std::pair{64, 32}},
        {"jpeg turned right", with_orientation(photo, 6), std::pair{32, 64}},
        {"jpeg turned left and mirrored", with_orientation(photo, 7), std::pair{32, 64}},
        {"jpeg upside down", with_orientation(photo, 3), std::pair{64, 32}},
        {"png", png, std::pair{10, 20}},
        {"gif", gif, std::pair{7, 3}},
        // Only the header is read: a photo cut after it still tells its size, as a browser shows it.
        {"jpeg cut after its header", photo.substr(0, photo.find("\xff\xda") + 20), std::pair{64, 32}},
        {"jpeg cut inside its header", photo.substr(0, 12), std::nullopt},
        {"png cut inside its header", png.substr(0, 12), std::nullopt},
        {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)", std::nullopt},
        {"garbage", std::string(64, '\x5a'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // picture_size gives nullopt whenever it cannot read a size from the header.
        EXPECT_EQ(picture_size(c.bytes), c.expected);
    }
}
