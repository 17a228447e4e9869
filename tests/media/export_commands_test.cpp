// PNG and PDF export through the real headless runner. The PDFs are checked by independent readers:
// qpdf for structure, pdfinfo for page sizes and pdftoppm for what a page shows.
#include "media/export_commands.h"
#include "tests/media/media_runner.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

using namespace vistaloom;
using namespace vistaloom::testing;
namespace fs = std::filesystem;

namespace {

// The environment list every run in this file gets.
const std::vector<std::string> kEnv = {"-XDG_RUNTIME_DIR"};

// pngBase64 carries a whole data URL, not bare base64.
ordered_json png_artboard(const std::string& name, const std::string& bytes) {
    return {{"name", name}, {"pngBase64", data_url("image/png", bytes)}};
}

// width and height are page sizes in points, as pdfinfo reports them below; pixelWidth and
// pixelHeight reach the image's /Width and /Height, with 0 raised to 1.
ordered_json pdf_page(const std::string& jpeg_url, double width, double height, int64_t pixel_width,
                      int64_t pixel_height) {
    return {{"name", "ignored"}, {"jpegBase64", jpeg_url},    {"width", width},
            {"height", height},  {"pixelWidth", pixel_width}, {"pixelHeight", pixel_height}};
}

std::string jpeg_url(const std::string& fixture_name) {
    return data_url("image/jpeg", read_file(fixture(fixture_name)));
}

struct Rgb {
    int r, g, b;
};

// One page rendered by poppler as a binary PPM ("P6 w h 255" then RGB bytes).
struct Rendered {
    int width = 0;
    int height = 0;
    std::string pixels;
    // Pixels are row-major, three bytes each: on a 200-pixel-wide page, (199, 0) starts at byte
    // 597; callers keep x and y inside width and height.
    Rgb at(int x, int y) const {
        const size_t i = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
        // Going through unsigned char first keeps bytes above 127 from turning negative as int.
        return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                static_cast<unsigned char>(pixels[i + 2])};
    }
};

Rendered render_page(const std::string& pdf, int page, int dpi) {
    // With no output root pdftoppm writes the PPM to standard output, and -f and -l set to the
    // same page render only that page.
    const std::string ppm = run_process({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), "-f",
                                         std::to_string(page), "-l", std::to_string(page), pdf},
                                        "");
    std::smatch header;
    Rendered rendered;
    // The header ends with one whitespace byte after 255, so header.length(0) is exactly where the
    // pixel data starts.
    if (!std::regex_search(ppm, header, std::regex("^P6\\s+(\\d+)\\s+(\\d+)\\s+255\\s"))) {
        ADD_FAILURE() << "not a PPM";
        return rendered;
    }
    rendered.width = std::stoi(header[1]);
    rendered.height = std::stoi(header[2]);
    rendered.pixels = ppm.substr(static_cast<size_t>(header.length(0)));
    EXPECT_EQ(rendered.pixels.size(), 3u * static_cast<size_t>(rendered.width * rendered.height));
    return rendered;
}

void expect_colour(const Rendered& page, int x, int y, Rgb want) {
    const Rgb got = page.at(x, y);
    // A tolerance below 40 per channel absorbs JPEG and rendering shifts; a mismatch prints the
    // colour found.
    EXPECT_TRUE(std::abs(got.r - want.r) < 40 && std::abs(got.g - want.g) < 40 &&
                std::abs(got.b - want.b) < 40)
        << "at " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b;
}

} // namespace

TEST(ExportArtboards, SeveralGoToTheChosenFolderUnderTheirLabels) {
    TempDir dir;
    const std::string folder = dir.mkdir("out");
    dir.write("out/Trip-Cover.png", "an older export");
    std::vector<ordered_json> eleven;
    for (int i = 0; i < 11; ++i) {
        // Only index 4 has a label; the blank ' ' names fall back to their 1-based position.
        eleven.push_back(png_artboard(i == 4 ? "Cover" : " ", "png " + std::to_string(i)));
    }
    // Three answers serve the three multi-artboard exports, each choosing a folder rather than a
    // file.
    const auto out = run(
        {
            {{"dialog_answers", {folder, folder, folder}}},
            command("export_artboards", {{"artboards",
                                          {png_artboard("Cover", "cover"), png_artboard("  ", "blank"),
                                           png_artboard("A/B", "slash")}},
                                         {"suggestedName", "Trip"},
                                         {"startFolders", {dir.path().string()}}}),
            command("export_artboards", {{"artboards", eleven}, {"suggestedName", " :? "}}),
            command("export_artboards",
                    {{"artboards", {png_artboard("Cover", "first"), png_artboard("Cover", "second")}},
                     {"suggestedName", ""}}),
        },
        kEnv);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[1], ordered_json({{"dialog",
                                     {{"kind", "folder"},
                                      {"title", "选择导出文件夹（每个画板一张 PNG）"},
                                      {"filters", ordered_json::array()},
                                      {"proposed_name", nullptr},
                                      {"start_folder", dir.path().string()}}}}));
    // The older Trip-Cover.png is replaced, the blank second artboard is named by its position 02,
    // and the slash in A/B becomes an underscore.
    EXPECT_EQ(
        out[2],
        ok({{"written", {folder + "/Trip-Cover.png", folder + "/Trip-02.png", folder + "/Trip-A_B.png"}}}));
    EXPECT_EQ(read_file(folder + "/Trip-Cover.png"), "cover");
    EXPECT_EQ(read_file(folder + "/Trip-02.png"), "blank");
    EXPECT_EQ(read_file(folder + "/Trip-A_B.png"), "slash");

    // Positions take at least two digits; the cleaned suggestion is the prefix.
    const ordered_json& written = out[4]["ok"]["written"];
    ASSERT_EQ(written.size(), 11u);
    // The suggestion's outer spaces are trimmed and ':' and '?' each become '_', giving the prefix
    // '__'.
    EXPECT_EQ(written[0], folder + "/__-01.png");
    EXPECT_EQ(written[4], folder + "/__-Cover.png");
    EXPECT_EQ(written[9], folder + "/__-10.png");
    EXPECT_EQ(written[10], folder + "/__-11.png");
    // The eleventh file holds the picture of index 10.
    EXPECT_EQ(read_file(folder + "/__-11.png"), "png 10");

    // Equal labels write one file twice; the later picture stays.
    EXPECT_EQ(out[6], ok({{"written", {folder + "/vistaloom-Cover.png", folder + "/vistaloom-Cover.png"}}}));
    // An empty suggestion makes 'vistaloom' the prefix.
    EXPECT_EQ(read_file(folder + "/vistaloom-Cover.png"), "second");
}

TEST(ExportArtboards, OneGoesThroughASaveDialog) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string artboard_name;
        std::string suggested;
        std::string proposed;
    };
    // With one artboard its own name wins; a blank one takes the suggestion, trimmed, with ':'
    // replaced; when both are blank 'vistaloom' is used, and .png is appended each time.
    const Case cases[] = {
        {"the artboard's own name wins", "Moodboard 01", "Trip", "Moodboard 01.png"},
        {"blank name takes the suggestion", "  ", " Trip: day 1 ", "Trip_ day 1.png"},
        {"both blank", "", " ", "vistaloom.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir / "one.png";
        const auto out =
            run({{{"dialog_answers", {target}}},
                 command("export_artboards", {{"artboards", {png_artboard(c.artboard_name, c.name)}},
                                              {"suggestedName", c.suggested},
                                              {"startFolders", {dir.path().string()}}})},
                kEnv);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[1], ordered_json({{"dialog",
                                         {{"kind", "save"},
                                          {"title", "导出 PNG"},
                                          {"filters", {{{"name", "PNG"}, {"extensions", {"png"}}}}},
                                          {"proposed_name", c.proposed},
                                          {"start_folder", dir.path().string()}}}}));
        EXPECT_EQ(out[2], ok({{"written", {target}}}));
        // Each case's picture bytes are its description, so the file shows which artboard was
        // written.
        EXPECT_EQ(read_file(target), c.name);
    }
}

TEST(ExportArtboards, RefusalsCancellingAndPartialFailure) {
    TempDir dir;
    const std::string folder = dir.mkdir("out");
    // The first five calls end without a file: an empty list and two argument errors before any
    // dialog, then one and two artboards whose save and folder dialogs get no scripted answer and
    // answer null.
    const auto out = run(
        {
            command("export_artboards", {{"artboards", ordered_json::array()}, {"suggestedName", "x"}}),
            command("export_artboards", {{"artboards", {{{"name", "a"}}}}, {"suggestedName", "x"}}),
            command("export_artboards", {{"artboards", {png_artboard("a", "x")}}}),
            command("export_artboards", {{"artboards", {png_artboard("a", "x")}}, {"suggestedName", "x"}}),
            command("export_artboards", {{"artboards", {png_artboard("a", "x"), png_artboard("b", "x")}},
                                         {"suggestedName", "x"}}),
            {{"dialog_answers", {folder}}},
            command("export_artboards", {{"artboards",
                                          {png_artboard("one", "first"),
                                           {{"name", "two"}, {"pngBase64", "data:image/png;base64,Zh=="}},
                                           png_artboard("three", "third")}},
                                         {"suggestedName", "x"}}),
        },
        kEnv);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0], error("没有可导出的画板")) << "no dialog for an empty list";
    EXPECT_EQ(out[1], error("命令 export_artboards 的参数无效: 缺少参数 artboards[0].pngBase64"));
    EXPECT_EQ(out[2], error("命令 export_artboards 的参数无效: 缺少参数 suggestedName"));
    EXPECT_EQ(out[3]["dialog"]["title"], "导出 PNG");
    EXPECT_EQ(out[4], ok(nullptr));
    EXPECT_EQ(out[5]["dialog"]["kind"], "folder");
    EXPECT_EQ(out[6], ok(nullptr));
    // Unlike the fixed unreadable text of the asset commands, this export answers with the
    // decoder's own message.
    EXPECT_EQ(out[9], error("base64 末尾不规范: 第 2 个字符的未用位必须为 0")) << "the decoder's description";
    // Artboards are written in order and a bad one ends the export: 'one' stays, 'three' is never
    // written.
    EXPECT_EQ(read_file(folder + "/x-one.png"), "first") << "files written before the failure stay";
    EXPECT_FALSE(fs::exists(folder + "/x-three.png"));
}

TEST(ExportPdf, PagesFillAValidDocument) {
    TempDir dir;
    const std::string target = dir.write("Trip.pdf", "an older export");
    // Page 3 asks for 20000 by 0.2 points and 0 by 0 pixels, so it shows both the side clamping
    // and the raise of pixel counts to 1.
    const auto out = run(
        {
            {{"dialog_answers", {target}}},
            command("export_pdf", {{"artboards",
                                    {pdf_page(jpeg_url("red_blue.jpg"), 1200, 675, 240, 135),
                                     pdf_page(jpeg_url("green.jpg"), 300.25, 400, 96, 128),
                                     pdf_page(jpeg_url("green.jpg"), 20000, 0.2, 0, 0)}},
                                   {"suggestedName", "Trip/冬"},
                                   {"startFolders", {dir.path().string()}}}),
        },
        kEnv);
    ASSERT_EQ(out.size(), 3u);
    // The slash in the suggestion becomes '_' and .pdf is appended.
    EXPECT_EQ(out[1], ordered_json({{"dialog",
                                     {{"kind", "save"},
                                      {"title", "导出 PDF"},
                                      {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}},
                                      {"proposed_name", "Trip_冬.pdf"},
                                      {"start_folder", dir.path().string()}}}}));
    EXPECT_EQ(out[2], ok({{"written", {target}}}));

    const std::string check = run_process({"/usr/bin/qpdf", "--check", target}, "");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    // pdfinfo pads its columns; runs of spaces are compared as one.
    const std::string info = std::regex_replace(
        run_process({"/usr/bin/pdfinfo", "-f", "1", "-l", "3", target}, ""), std::regex(" +"), " ");
    EXPECT_NE(info.find("Pages: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("PDF version: 1.4"), std::string::npos) << info;
    EXPECT_NE(info.find("Page 1 size: 1200 x 675 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page 2 size: 300.25 x 400 pts"), std::string::npos) << info;
    // 20000 is clamped down to 14400 and 0.2 raised to 1.
    EXPECT_NE(info.find("Page 3 size: 14400 x 1 pts"), std::string::npos) << info;
    const std::string pdf = read_file(target);
    EXPECT_NE(pdf.find("/Width 1 /Height 1 "), std::string::npos) << "pixel counts of 0 are raised to 1";

    // The picture fills its page to the edges: red left half, blue right half.
    const Rendered first = render_page(target, 1, 12);
    ASSERT_EQ(first.width, 200);
    ASSERT_EQ(first.height, 113);
    // The left corners and x 90 must be red and the right corners and x 110 blue, on either side
    // of the split at x 100; a margin would show at the corners.
    for (const auto& [x, y] : {std::pair{0, 0}, {0, 112}, {90, 56}}) {
        expect_colour(first, x, y, {208, 0, 0});
    }
    for (const auto& [x, y] : {std::pair{199, 0}, {199, 112}, {110, 56}}) {
        expect_colour(first, x, y, {0, 0, 208});
    }
    const Rendered second = render_page(target, 2, 12);
    // Page 2's pixel size is not asserted, so its far corner is taken from the rendered size.
    for (const auto& [x, y] : {std::pair{0, 0}, {second.width - 1, second.height - 1}, {25, 33}}) {
        expect_colour(second, x, y, {0, 160, 0});
    }
}

TEST(ExportPdf, RefusalsLeaveTheChosenFileAlone) {
    TempDir dir;
    const std::string target = dir.write("keep.pdf", "an older export");
    const std::string good = jpeg_url("green.jpg");
    struct Case {
        const char* name;
        ordered_json args;
        std::string error;
        bool dialog;
    };
    // Pixel counts must be unsigned 32-bit integers, so 2.5, -1 and 4294967296 (2 to the 32, one
    // past the top) are refused; the JPEG check is case-sensitive, so IMAGE/JPEG is refused.
    const Case cases[] = {
        {"empty list",
         {{"artboards", ordered_json::array()}, {"suggestedName", "x"}},
         "没有可导出的画板",
         false},
        {"no suggested name",
         {{"artboards", {pdf_page(good, 1, 1, 1, 1)}}},
         "命令 export_pdf 的参数无效: 缺少参数 suggestedName",
         false},
        {"missing pixel height",
         {{"artboards",
           {pdf_page(good, 1, 1, 1, 1),
            {{"jpegBase64", good}, {"width", 1}, {"height", 1}, {"pixelWidth", 1}}}},
          {"suggestedName", "x"}},
         "命令 export_pdf 的参数无效: 缺少参数 artboards[1].pixelHeight",
         false},
        {"fractional pixels",
         {{"artboards",
           {{{"jpegBase64", good}, {"width", 1}, {"height", 1}, {"pixelWidth", 2.5}, {"pixelHeight", 1}}}},
          {"suggestedName", "x"}},
         "命令 export_pdf 的参数无效: 参数 artboards[0].pixelWidth 应为无符号 32 位整数",
         false},
        {"negative pixels",
         {{"artboards", {pdf_page(good, 1, 1, -1, 1)}}, {"suggestedName", "x"}},
         "命令 export_pdf 的参数无效: 参数 artboards[0].pixelWidth 应为无符号 32 位整数",
         false},
        {"too many pixels",
         {{"artboards", {pdf_page(good, 1, 1, 1, 4294967296)}}, {"suggestedName", "x"}},
         "命令 export_pdf 的参数无效: 参数 artboards[0].pixelHeight 应为无符号 32 位整数",
         false},
        {"width as text",
         {{"artboards",
           {{{"jpegBase64", good}, {"width", "1"}, {"height", 1}, {"pixelWidth", 1}, {"pixelHeight", 1}}}},
          {"suggestedName", "x"}},
         "命令 export_pdf 的参数无效: 参数 artboards[0].width 应为数字",
         false},
        {"a PNG page",
         {{"artboards", {pdf_page(good, 1, 1, 1, 1), pdf_page(data_url("image/png", "png"), 1, 1, 1, 1)}},
          {"suggestedName", "x"}},
         "PDF 导出需要 JPEG 页面数据",
         true},
        {"upper-case media type",
         {{"artboards", {pdf_page("data:IMAGE/JPEG;base64,/9j/", 1, 1, 1, 1)}}, {"suggestedName", "x"}},
         "PDF 导出需要 JPEG 页面数据",
         true},
        // The first failure in page order is answered: the decoder of page 1 before the kind of page 2.
        {"broken base64",
         {{"artboards",
           {pdf_page("data:image/jpeg;base64,Zh==", 1, 1, 1, 1),
            pdf_page(data_url("image/png", "png"), 1, 1, 1, 1)}},
          {"suggestedName", "x"}},
         "base64 末尾不规范: 第 2 个字符的未用位必须为 0",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = run({{{"dialog_answers", {target}}}, command("export_pdf", c.args)}, kEnv);
        // Argument checks come before the dialog; the pages are looked at after it.
        ASSERT_EQ(out.size(), c.dialog ? 3u : 2u);
        EXPECT_EQ(out.back(), error(c.error));
        // No failure, before or after the dialog, changes the chosen file.
        EXPECT_EQ(read_file(target), "an older export");
    }
    // With no scripted answer the dialog is cancelled; an empty suggestion proposes vistaloom.pdf.
    const auto cancelled = run(
        {command("export_pdf", {{"artboards", {pdf_page(good, 1, 1, 1, 1)}}, {"suggestedName", ""}})}, kEnv);
    ASSERT_EQ(cancelled.size(), 2u);
    EXPECT_EQ(cancelled[0]["dialog"]["proposed_name"], "vistaloom.pdf");
    EXPECT_EQ(cancelled[1], ok(nullptr));
    const auto unwritable =
        run({{{"dialog_answers", {dir / "missing/folder/a.pdf"}}},
             command("export_pdf", {{"artboards", {pdf_page(good, 1, 1, 1, 1)}}, {"suggestedName", ""}})},
            kEnv);
    // A destination inside a missing folder fails with the system's text.
    EXPECT_EQ(unwritable.back(), error("No such file or directory"));
}

TEST(ExportPdf, PageSidesAreClamped) {
    struct Case {
        double value;
        double side;
    };
    // Sides are kept within 1 to 14400 points; both infinities and NaN become 1, positive infinity
    // included, and 600.5 shows that in-range fractions pass unchanged.
    const Case cases[] = {
        {20000, 14400},
        {14400, 14400},
        {0.2, 1},
        {-5, 1},
        {600.5, 600.5},
        {std::numeric_limits<double>::infinity(), 1},
        {-std::numeric_limits<double>::infinity(), 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(clamp_pdf_page_side(c.value), c.side);
    }
}
