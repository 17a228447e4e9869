// The PDF writer's bytes: the layout readers rely on (object offsets, the cross-reference table, the
// trailer) and the number texts of page sizes.
#include "media/pdf_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <regex>

using namespace vistaloom;

namespace {

// `entries` is the N on the table's "0 N" line, so it counts the free object 0 as well.
struct Xref {
    size_t start = 0; // the offset startxref names
    size_t entries = 0;
    std::vector<size_t> offsets; // by object number; [0] unused
};

// Reads the table back the way a PDF reader does: from the end of the file.
Xref read_xref(const std::string& pdf) {
    Xref xref;
    const size_t keyword = pdf.rfind("startxref\n");
    EXPECT_NE(keyword, std::string::npos);
    // The offset's digits start right after the 10 characters of "startxref\n".
    const size_t number_at = keyword + 10;
    std::from_chars(pdf.data() + number_at, pdf.data() + pdf.size(), xref.start);
    // The table must be one subsection that starts at object 0, so the seven bytes at the named
    // offset are fixed.
    EXPECT_EQ(pdf.compare(xref.start, 7, "xref\n0 "), 0) << "startxref points at the table";
    size_t at = xref.start + 7;
    const size_t line_end = pdf.find('\n', at);
    std::from_chars(pdf.data() + at, pdf.data() + line_end, xref.entries);
    at = line_end + 1;
    // Every row is exactly 20 bytes, so row n starts at at + 20 * n. Row 0 is the free entry that
    // every table starts with.
    EXPECT_EQ(pdf.substr(at, 20), "0000000000 65535 f \n");
    xref.offsets.push_back(0);
    for (size_t object = 1; object < xref.entries; ++object) {
        const std::string entry = pdf.substr(at + 20 * object, 20);
        EXPECT_TRUE(std::regex_match(entry, std::regex("[0-9]{10} 00000 n \n"))) << entry;
        xref.offsets.push_back(std::stoul(entry.substr(0, 10)));
    }
    // The trailer keyword must follow the last row directly; one row too many or too few in the
    // count would move it.
    EXPECT_EQ(pdf.substr(at + 20 * xref.entries, 8), "trailer\n");
    return xref;
}

void expect_objects_where_the_table_says(const std::string& pdf, const Xref& xref) {
    for (size_t object = 1; object < xref.entries; ++object) {
        SCOPED_TRACE(object);
        const std::string header = std::to_string(object) + " 0 obj\n";
        // Each object header must start exactly at its recorded offset, with generation 0.
        EXPECT_EQ(pdf.compare(xref.offsets[object], header.size(), header), 0);
        if (object > 1) {
            EXPECT_GT(xref.offsets[object], xref.offsets[object - 1]) << "objects in ascending order";
        }
    }
}

} // namespace

TEST(PdfWriter, WorkedExampleIsByteExact) {
    const std::string jpeg(5000, '\xAB');
    const PdfImagePage page{jpeg, 1200, 675, 2400, 1350};
    const std::string pdf = build_pdf_from_jpegs({&page, 1});

    // 5688 = 5504 + 184: the table's two heading lines (9 bytes), six 20-byte rows (120), then the
    // trailer, its dictionary, startxref, 5504 and %%EOF (55).
    EXPECT_EQ(pdf.size(), 5688u);
    EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
    const Xref xref = read_xref(pdf);
    // 5504 = 5423 + 81, the length of object 5: an 8-byte header, the 17-byte dictionary line,
    // "stream\n" (7), 32 bytes of content, "endstream\n" (10) and "endobj\n" (7).
    EXPECT_EQ(xref.start, 5504u);
    EXPECT_EQ(xref.entries, 6u);
    // 15 is the header: 9 bytes of version line plus a comment of four high bytes and a newline.
    // Object 1 is 49 bytes long, which puts object 2 at 64.
    EXPECT_EQ(xref.offsets, (std::vector<size_t>{0, 15, 64, 122, 253, 5423}));
    expect_objects_where_the_table_says(pdf, xref);

    const std::string content = "q\n1200 0 0 675 0 0 cm\n/Im1 Do\nQ\n";
    EXPECT_EQ(content.size(), 32u);
    EXPECT_EQ(pdf.substr(5423),
              "5 0 obj\n<< /Length 32 >>\nstream\n" + content +
                  "endstream\nendobj\n"
                  "xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n0000000064 00000 n \n"
                  "0000000122 00000 n \n0000000253 00000 n \n0000005423 00000 n \n"
                  "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n5504\n%%EOF\n");
    EXPECT_EQ(
        pdf.substr(15, 253 - 15),
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R ] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1200 675] /Resources << /XObject << /Im1 4 0 R "
        ">> >> /Contents 5 0 R >>\nendobj\n");
    const std::string image_head =
        "4 0 obj\n<< /Type /XObject /Subtype /Image /Width 2400 /Height 1350 /ColorSpace "
        "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length 5000 >>\nstream\n";
    EXPECT_EQ(pdf.substr(253, image_head.size()), image_head);
    EXPECT_EQ(pdf.substr(253 + image_head.size(), 5000), jpeg) << "the picture is embedded unchanged";
    // The newline before endstream lies outside /Length 5000, between the picture's last byte and
    // the keyword.
    EXPECT_EQ(pdf.substr(253 + image_head.size() + 5000, 5423 - 253 - image_head.size() - 5000),
              "\nendstream\nendobj\n");
    // Lines end in a bare \n; each table row gets its 20 bytes from the space before that \n.
    EXPECT_EQ(pdf.find('\r'), std::string::npos);
}

// Page k (counting from 0) takes objects 3k+3 (page), 3k+4 (image) and 3k+5 (content). Two pages
// therefore use objects 1 to 8, which gives nine table entries.
TEST(PdfWriter, TwoPagesNumberTheirObjectsByThrees) {
    const std::string first(10, '\x01');
    const std::string second(7, '\x02');
    const PdfImagePage pages[] = {{first, 600.5, 800, 1, 1}, {second, 99.994, 600.004, 3, 4}};
    const std::string pdf = build_pdf_from_jpegs(pages);

    EXPECT_NE(pdf.find("/Kids [3 0 R 6 0 R ] /Count 2 >>"), std::string::npos);
    const Xref xref = read_xref(pdf);
    EXPECT_EQ(xref.entries, 9u);
    expect_objects_where_the_table_says(pdf, xref);
    // The text of object n (n < 8), up to where the next one begins.
    const auto object = [&](size_t n) {
        // The object after n gives n's end, so this works only for n below 8, the last object.
        return pdf.substr(xref.offsets[n], xref.offsets[n + 1] - xref.offsets[n]);
    };
    EXPECT_NE(object(3).find(
                  "/MediaBox [0 0 600.50 800] /Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R"),
              std::string::npos);
    EXPECT_NE(
        object(6).find("/MediaBox [0 0 100 600] /Resources << /XObject << /Im2 7 0 R >> >> /Contents 8 0 R"),
        std::string::npos);
    EXPECT_NE(object(4).find("/Width 1 /Height 1 "), std::string::npos);
    EXPECT_NE(object(7).find("/Width 3 /Height 4 "), std::string::npos);
    EXPECT_NE(object(5).find("stream\nq\n600.50 0 0 800 0 0 cm\n/Im1 Do\nQ\nendstream"), std::string::npos);
    // The 31 is 2 for "q\n", 19 for the cm line, 8 for the Do line and 2 for "Q\n". It is shorter
    // than page one's 32 because "100" has one digit fewer than "1200".
    EXPECT_NE(pdf.find("8 0 obj\n<< /Length 31 >>\nstream\nq\n100 0 0 600 0 0 cm\n/Im2 Do\nQ\nendstream"),
              std::string::npos);
    EXPECT_NE(pdf.find("<< /Size 9 /Root 1 0 R >>"), std::string::npos);
}

TEST(PdfWriter, PageSizeTexts) {
    struct Case {
        double value;
        const char* text;
    };
    // A whole value has no decimals, and any other keeps two, such as 600.5 as 600.50 and 333.333
    // as 333.33. Values a few thousandths from a whole number are written as that whole number:
    // 99.994 as 100 and 599.995 as 600.
    const Case cases[] = {
        {600.004, "600"}, {600.5, "600.50"}, {99.994, "100"},      {600.75, "600.75"},
        {1, "1"},         {14400, "14400"},  {1.5, "1.50"},        {2.5, "2.50"},
        {599.995, "600"}, {0.995, "1"},      {1200.02, "1200.02"}, {333.333, "333.33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pdf_size_text(c.value), c.text);
    }
}

TEST(PdfWriter, InPlaceFillingStopsAtTheFirstFailure) {
    const PdfPageLayout pages[] = {{100, 100, 1, 1, 3}, {100, 100, 1, 1, 2}, {100, 100, 1, 1, 2}};
    std::vector<size_t> filled;
    // The callback writes each page's JPEG straight into the output buffer, `jpeg_size` bytes (the
    // layout's last field). Its first error comes back unchanged.
    auto result = build_pdf_in_place(pages, [&](size_t index, char* out) -> std::expected<void, std::string> {
        filled.push_back(index);
        if (index == 1) {
            return std::unexpected(std::string("second page broken"));
        }
        std::memset(out, 'x', pages[index].jpeg_size);
        return {};
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "second page broken");
    // Index 2 is never requested because index 1 failed.
    EXPECT_EQ(filled, (std::vector<size_t>{0, 1}));

    // The same pages filled successfully give the same bytes as the in-memory writer.
    const std::string three(3, 'x');
    const std::string two(2, 'x');
    // These pictures match the layouts byte for byte: 3, 2 and 2 bytes of 'x', the same as the
    // callback writes.
    const PdfImagePage images[] = {{three, 100, 100, 1, 1}, {two, 100, 100, 1, 1}, {two, 100, 100, 1, 1}};
    auto filled_ok =
        build_pdf_in_place(pages, [&](size_t index, char* out) -> std::expected<void, std::string> {
            std::memset(out, 'x', pages[index].jpeg_size);
            return {};
        });
    ASSERT_TRUE(filled_ok);
    EXPECT_EQ(*filled_ok, build_pdf_from_jpegs(images));
}
