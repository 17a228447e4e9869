/*
 * Builds a PDF 1.4 file of JPEG pages in two passes over the same template, emit_pdf. A
 * CountingOut pass only adds up lengths, giving the exact document size; a MemoryOut pass then
 * writes text and asks the fill callback to put each JPEG straight into its place. Both passes
 * must produce the same bytes, so emit_pdf's output depends only on the page layouts. Byte offsets
 * of each object are recorded as they begin and written into the cross-reference table at the end.
 * build_pdf_from_jpegs adapts pages already in memory by copying them in its fill.
 */
#include "media/pdf_writer.h"

#include "base/huge_pages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vistaloom {

namespace {

// The second line holds four bytes above 127 so that tools treat the file as binary.
constexpr std::string_view kHeader = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

std::string number(uint64_t value) {
    return std::to_string(value);
}

// The document is produced twice by the same code: once counting, to allocate the file at its exact
// size, and once writing. Each picture is then copied (or decoded) exactly once, into its place.
class CountingOut {
public:
    void text(std::string_view bytes) { m_size += bytes.size(); }
    // Counts the declared JPEG length without touching any bytes, so the fill is never called in
    // this pass.
    bool jpeg(size_t, size_t size) {
        m_size += size;
        return true;
    }
    size_t size() const { return m_size; }

private:
    size_t m_size = 0;
};

class MemoryOut {
public:
    MemoryOut(char* base, const PdfJpegFill& fill) : m_base(base), m_at(base), m_fill(fill) {}
    void text(std::string_view bytes) {
        if (!bytes.empty()) {
            std::memcpy(m_at, bytes.data(), bytes.size());
            m_at += bytes.size();
        }
    }
    // The cursor moves by the declared jpeg_size, not by anything fill reports, so every later
    // offset assumes fill wrote exactly that many bytes.
    bool jpeg(size_t index, size_t size) {
        if (auto filled = m_fill(index, m_at); !filled) {
            m_error = filled.error();
            return false;
        }
        m_at += size;
        return true;
    }
    size_t size() const { return static_cast<size_t>(m_at - m_base); }
    const std::string& error() const { return m_error; }

private:
    char* m_base;
    char* m_at;
    const PdfJpegFill& m_fill;
    std::string m_error;
};

// The object's offset is the output length before its header; at() throws if `object` is past the
// table sized by emit_pdf.
template <typename Out> void begin_object(Out& out, std::vector<uint64_t>& offsets, size_t object) {
    offsets.at(object) = out.size();
    out.text(number(object));
    out.text(" 0 obj\n");
}

template <typename Out> bool emit_pdf(Out& out, std::span<const PdfPageLayout> pages) {
    const size_t n = pages.size();
    // One entry for object 0, the catalog and the page tree, plus three objects per page: two
    // pages give 9 entries, objects 0 to 8, the last being 3·2 + 2.
    const size_t entries = 3 * n + 3;
    std::vector<uint64_t> offsets(entries, 0);

    out.text(kHeader);
    begin_object(out, offsets, 1);
    out.text("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    begin_object(out, offsets, 2);
    out.text("<< /Type /Pages /Kids [");
    // The page objects are 3, 6, 9, … in page order.
    for (size_t k = 1; k <= n; ++k) {
        out.text(number(3 * k) + " 0 R ");
    }
    out.text("] /Count " + number(n) + " >>\nendobj\n");

    for (size_t k = 1; k <= n; ++k) {
        const PdfPageLayout& page = pages[k - 1];
        const std::string w = pdf_size_text(page.width);
        const std::string h = pdf_size_text(page.height);
        const std::string image = "Im" + number(k);

        begin_object(out, offsets, 3 * k);
        out.text("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                 "] /Resources << /XObject << /" + image + " " + number(3 * k + 1) + " 0 R >> >> /Contents " +
                 number(3 * k + 2) + " 0 R >>\nendobj\n");

        begin_object(out, offsets, 3 * k + 1);
        out.text("<< /Type /XObject /Subtype /Image /Width " + number(page.pixel_width) + " /Height " +
                 number(page.pixel_height) +
                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                 number(page.jpeg_size) + " >>\nstream\n");
        // Only MemoryOut can fail here; the rest of the document is then left unwritten.
        if (!out.jpeg(k - 1, page.jpeg_size)) {
            return false;
        }
        out.text("\nendstream\nendobj\n");

        // Scales the unit-square image to the whole page.
        const std::string content = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/" + image + " Do\nQ\n";
        begin_object(out, offsets, 3 * k + 2);
        // The length counts the content alone; its final newline already separates it from
        // "endstream".
        out.text("<< /Length " + number(content.size()) + " >>\nstream\n");
        out.text(content);
        out.text("endstream\nendobj\n");
    }

    // Where the cross-reference table starts; written after "startxref" so readers can find it.
    const size_t xref = out.size();
    out.text("xref\n0 " + number(entries) + "\n");
    out.text("0000000000 65535 f \n");
    for (size_t object = 1; object < entries; ++object) {
        // Every entry is exactly 20 bytes (ten-digit offset, space, five-digit generation, space,
        // "n", space, newline), as the table's fixed layout needs; object 0 above is the head of
        // the free list.
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offsets[object]));
        out.text(entry);
    }
    out.text("trailer\n<< /Size " + number(entries) + " /Root 1 0 R >>\nstartxref\n" + number(xref) +
             "\n%%EOF\n");
    return true;
}

} // namespace

std::string pdf_size_text(double value) {
    const double rounded = std::round(value); // halves away from zero
    // 400 characters hold the longest fixed rendering of any finite double, about 309 integer
    // digits plus sign and two decimals.
    char text[400];
    std::to_chars_result written{};
    // 600.004 gives "600", 599.995 rounds to "600", and 600.5 is 0.5 away, so it gives "600.50".
    if (std::fabs(value - rounded) < 0.01) {
        written = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 0);
    } else {
        written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    }
    return std::string(text, written.ptr);
}

void begin_pdf_object(std::string& buffer, std::vector<uint64_t>& offsets, size_t number) {
    offsets.at(number) = buffer.size();
    buffer += std::to_string(number);
    buffer += " 0 obj\n";
}

std::expected<std::string, std::string> build_pdf_in_place(std::span<const PdfPageLayout> pages,
                                                           const PdfJpegFill& fill) {
    // The counting pass gives the exact length the second pass must fill.
    CountingOut counting;
    emit_pdf(counting, pages);
    std::string document;
    std::string error;
    // The lambda gets an uninitialised buffer of exactly the counted length, and its return value
    // becomes the string's length: 0 on a failed fill, leaving it empty.
    document.resize_and_overwrite(counting.size(), [&](char* data, size_t length) -> size_t {
        advise_huge_pages(data, length);
        MemoryOut out(data, fill);
        if (!emit_pdf(out, pages)) {
            error = out.error();
            return 0;
        }
        return out.size();
    });
    // A failed fill reports its own text; otherwise a length different from the count is reported
    // as a mismatch.
    if (!error.empty() || document.size() != counting.size()) {
        return std::unexpected(error.empty() ? std::string("PDF 长度不符") : error);
    }
    return document;
}

std::string build_pdf_from_jpegs(std::span<const PdfImagePage> pages) {
    std::vector<PdfPageLayout> layouts;
    layouts.reserve(pages.size());
    for (const PdfImagePage& page : pages) {
        layouts.push_back({page.width, page.height, page.pixel_width, page.pixel_height, page.jpeg.size()});
    }
    auto document =
        build_pdf_in_place(layouts, [&](size_t index, char* out) -> std::expected<void, std::string> {
            if (!pages[index].jpeg.empty()) {
                std::memcpy(out, pages[index].jpeg.data(), pages[index].jpeg.size());
            }
            return {};
        });
    return std::move(*document);
}

} // namespace vistaloom
