// Picture bombs: a few hundred bytes claiming billions of pixels are refused from their headers by the
// levels and the shown sizes, and cost the process next to no memory; what decodes today still decodes.
#include "base/picture_limits.h"
#include "shell/pictures/picture_levels.h"
#include "tests/pictures/test_pictures.h"

#include <gtest/gtest.h>

using namespace vistaloom;
using namespace vistaloom::testing;

namespace {

constexpr int64_t kMemoryAllowance = 100 << 20;

} // namespace

TEST(PictureBombs, RefusedFromTheHeaderUnderAHundredMegabytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::pair<int, int> size;
        const char* refusal;
    };
    const Case cases[] = {
        {"progressive JPEG of 60000 × 60000",
         jpeg_claiming(60000, 60000, true),
         {60000, 60000},
         "图片有 60000 × 60000 像素，边长超过 32768 像素的上限"},
        {"baseline JPEG of 60000 × 60000",
         jpeg_claiming(60000, 60000, false),
         {60000, 60000},
         "图片有 60000 × 60000 像素，边长超过 32768 像素的上限"},
        {"JPEG of 20000 × 20000 (sides within, pixels past)",
         jpeg_claiming(20000, 20000, true),
         {20000, 20000},
         "图片有 20000 × 20000 像素，超过 2 亿像素的上限"},
        {"JPEG strip of 40000 × 8",
         jpeg_claiming(40000, 8, false),
         {40000, 8},
         "图片有 40000 × 8 像素，边长超过 32768 像素的上限"},
        {"whole PNG of 20000 × 20000",
         png_of_black(20000, 20000),
         {20000, 20000},
         "图片有 20000 × 20000 像素，超过 2 亿像素的上限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::expected<ReducedPicture, std::string>> reduced;
        std::optional<std::pair<int, int>> size;
        const int64_t extra = extra_peak_memory([&] {
            reduced = reduce_picture(c.bytes, 512);
            size = picture_size(c.bytes);
        });
        ASSERT_TRUE(reduced.has_value());
        ASSERT_FALSE(*reduced) << "a level was made of " << reduced->value().width << " × "
                               << reduced->value().height;
        EXPECT_EQ(reduced->error(), c.refusal);
        // The shown size is still told: the picture server and the page refuse on it in turn.
        EXPECT_EQ(size, c.size);
        EXPECT_LT(extra, kMemoryAllowance) << extra / (1 << 20) << " MB";
    }
}

TEST(PictureBombs, LevelsKeepToTheirMemoryBudgetWithinThePixelLimit) {
    // 16000 × 12000 is within both limits, but as a progressive JPEG it needs all its coefficients at
    // once (about 576 MB at 4:2:0), and as a PNG its full-size pixels (768 MB): both past the budget.
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"progressive JPEG", jpeg_claiming(16000, 12000, true)},
        {"PNG", png_of_black(16000, 12000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::expected<ReducedPicture, std::string>> reduced;
        const int64_t extra = extra_peak_memory([&] { reduced = reduce_picture(c.bytes, 512); });
        ASSERT_TRUE(reduced.has_value());
        ASSERT_FALSE(*reduced);
        EXPECT_EQ(reduced->error(), "图片解码所需内存超过上限");
        EXPECT_LT(extra, kMemoryAllowance) << extra / (1 << 20) << " MB";
    }

    // A baseline JPEG of the same size is decoded at a DCT scale, within the budget, as before.
    auto baseline = reduce_picture(jpeg_claiming(16000, 12000, false), 512);
    ASSERT_TRUE(baseline) << baseline.error();
    EXPECT_EQ(std::pair(baseline->width, baseline->height), std::pair(512, 384));
}

TEST(PictureBombs, PicturesWithinTheLimitsStillDecode) {
    // At the limits exactly, and ordinary pictures through both decoders (progressive included).
    EXPECT_TRUE(within_picture_limits(kPictureSideLimit, kPicturePixelLimit / kPictureSideLimit));
    EXPECT_FALSE(within_picture_limits(kPictureSideLimit + 1, 1));
    EXPECT_FALSE(within_picture_limits(20000, 10001));
    EXPECT_FALSE(within_picture_limits(0, 10));
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        auto reduced = reduce_picture(jpeg_claiming(16, 16, progressive), 512);
        ASSERT_TRUE(reduced) << reduced.error();
        EXPECT_EQ(std::pair(reduced->width, reduced->height), std::pair(16, 16));
    }
    auto png = reduce_picture(png_of_black(3000, 2000), 300);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(std::pair(png->width, png->height), std::pair(300, 200));
}
