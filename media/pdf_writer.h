#pragma once
// A PDF 1.4 document of JPEG pages, one picture filling each page. The JPEG bytes are embedded as they
// are (DCT streams); nothing is decoded or checked.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

/// One page: the picture and its declared sizes. Sizes in points are expected within 1 … 14400 and
/// pixel counts at least 1 (export_pdf clamps them).
struct PdfImagePage {
    std::string_view jpeg;
    double width = 1;
    double height = 1;
    uint32_t pixel_width = 1;
    uint32_t pixel_height = 1;
};

/// The whole file. Object 1 is the catalog, 2 the page tree, and page k uses 3k (page), 3k + 1 (image
/// "Imk") and 3k + 2 (content stream).
std::string build_pdf_from_jpegs(std::span<const PdfImagePage> pages);

/// A page whose JPEG bytes are not in memory yet, only their count.
struct PdfPageLayout {
    double width = 1;
    double height = 1;
    uint32_t pixel_width = 1;
    uint32_t pixel_height = 1;
    size_t jpeg_size = 0;
};

/// Writes page `index`'s `jpeg_size` bytes to `out`, or fails.
using PdfJpegFill = std::function<std::expected<void, std::string>(size_t index, char* out)>;

/// The same file as build_pdf_from_jpegs, allocated once at its exact size, with each picture written
/// straight into its place by `fill`, pages in order. So base64 text can be decoded into the document
/// without an intermediate copy. Fails with the first failure of `fill`.
std::expected<std::string, std::string> build_pdf_in_place(std::span<const PdfPageLayout> pages,
                                                           const PdfJpegFill& fill);

/// Records the buffer's length as the offset of object `number` and appends "{number} 0 obj\n".
void begin_pdf_object(std::string& buffer, std::vector<uint64_t>& offsets, size_t number);

/// A page size as written in the MediaBox and the content stream: "600" when within 0.01 of a whole
/// number (halves rounded away from zero), else two decimals ("600.50").
std::string pdf_size_text(double value);

} // namespace vistaloom
