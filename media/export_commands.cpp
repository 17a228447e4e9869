/*
 * Writes what the page exported to places the user picks. export_artboards pairs each record's
 * name with its PNG data URL. A single artboard gets a save dialog. Several get a folder dialog
 * and one PNG each, named from a prefix plus the artboard's name or its 1-based position.
 * export_pdf clamps each page's sizes and asks for a PDF path. It then sizes every JPEG payload in
 * advance so build_pdf_in_place can decode each one straight into its slot. Both answer null when
 * a dialog is cancelled, and otherwise grant and list the written paths through export_result.
 */
#include "media/export_commands.h"

#include "base/posix_file.h"
#include "media/file_writes.h"
#include "media/pdf_writer.h"
#include "project/base64.h"
#include "project/data_url.h"
#include "project/file_names.h"
#include "project/white_space.h"
#include "shell/dialog_start.h"
#include "shell/text/utf8.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace vistaloom {

namespace {

constexpr const char* kNothingToExport = "没有可导出的画板";
constexpr const char* kFallbackStem = "vistaloom";

// File stems from names the page sends. A NUL byte would end the path early for the system calls, so
// it is replaced like the characters file systems refuse.
std::string file_stem(std::string_view text) {
    std::string stem = sanitize_file_stem(text);
    std::replace(stem.begin(), stem.end(), '\0', '_');
    return stem;
}

// Names of only white space count as absent, so callers fall back to the suggested stem or a
// position number.
bool has_visible_text(std::string_view text) {
    return !trim_white_space(text).empty();
}

std::string_view string_field(const CommandArgs& args, simdjson::dom::element record, std::string_view key) {
    std::string_view text;
    if (record[key].get_string().get(text) != simdjson::SUCCESS) {
        return {}; // not reached: the dispatcher checked every record's fields
    }
    return args.resolve(text);
}

// The written files are granted, so that the page can show them in the file manager: the user has just
// chosen where they go.
std::string export_result(const std::vector<std::string>& written, CommandContext& context) {
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    for (const std::string& path : written) {
        (void)context.access.grant_file(path);
        paths.push_back(to_utf8_lossy(path));
    }
    // The answer has the shape {"written":["/a/b-01.png", ...]}, in the order the files were
    // written.
    return nlohmann::ordered_json({{"written", paths}}).dump();
}

DialogRequest save_dialog(const char* title, const char* filter, const char* extension,
                          const std::string& stem, std::string start_folder) {
    DialogRequest request;
    request.start_folder = std::move(start_folder);
    request.kind = DialogKind::Save;
    request.title = title;
    request.filters = {{filter, {extension}}};
    // For example, stem "board" with extension "png" proposes "board.png".
    request.proposed_name = stem + "." + extension;
    return request;
}

struct ArtboardPng {
    std::string_view name;
    std::string_view png; // a data URL
};

Status write_decoded(const std::string& path, std::string_view data_url) {
    // Whatever the data URL names as its type, only the decoded payload is written, and a decoding
    // error is passed through unchanged.
    auto bytes = decode_data_url_payload(data_url);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return write_file_replacing(path, *bytes);
}

} // namespace

double clamp_pdf_page_side(double value) {
    if (!std::isfinite(value)) {
        // std::clamp would hand back a NaN, since every comparison with it is false, so non-finite
        // values are settled first. For example, 20000 becomes 14400 and 0.5 becomes 1.
        return 1;
    }
    return std::clamp(value, 1.0, kMaxPdfPageSide);
}

Reply export_artboards(const CommandArgs& args, CommandContext& context) {
    std::vector<ArtboardPng> artboards;
    for (simdjson::dom::element record : simdjson::dom::array(args.value("artboards"))) {
        artboards.push_back({string_field(args, record, "name"), string_field(args, record, "pngBase64")});
    }
    if (artboards.empty()) {
        return fail(kNothingToExport);
    }
    const std::string base_stem = file_stem(args.string("suggestedName"));

    if (artboards.size() == 1) {
        const ArtboardPng& artboard = artboards.front();
        std::string stem = has_visible_text(artboard.name) ? file_stem(artboard.name) : base_stem;
        // file_stem may leave nothing, as with an empty suggested name, so the fixed fallback stem
        // keeps the proposed name from being just ".png".
        if (stem.empty()) {
            stem = kFallbackStem;
        }
        auto chosen = context.dialogs.show(
            save_dialog("导出 PNG", "PNG", "png", stem, dialog_start_folder(args, context)));
        if (!chosen) {
            return reply_null();
        }
        if (auto written = write_decoded(*chosen, artboard.png); !written) {
            return fail(written.error());
        }
        return export_result({*chosen}, context);
    }

    DialogRequest request;
    request.kind = DialogKind::Folder;
    request.title = "选择导出文件夹（每个画板一张 PNG）";
    request.start_folder = dialog_start_folder(args, context);
    auto folder = context.dialogs.show(request);
    if (!folder) {
        return reply_null();
    }
    const std::string prefix = base_stem.empty() ? kFallbackStem : base_stem;
    std::vector<std::string> written;
    for (size_t i = 0; i < artboards.size(); ++i) {
        std::string label;
        if (has_visible_text(artboards[i].name)) {
            label = prefix + "-" + file_stem(artboards[i].name);
        } else {
            char position[24];
            // Positions are padded to two digits, so the first unnamed artboard becomes
            // "prefix-01" and the twelfth "prefix-12"; from the hundredth on they simply grow
            // longer.
            std::snprintf(position, sizeof position, "%02zu", i + 1);
            label = prefix + "-" + position;
        }
        // Files written before a failure stay: each is a finished picture.
        const std::string path = (std::filesystem::path(*folder) / (label + ".png")).string();
        if (auto done = write_decoded(path, artboards[i].png); !done) {
            return fail(done.error());
        }
        written.push_back(path);
    }
    return export_result(written, context);
}

Reply export_pdf(const CommandArgs& args, CommandContext& context) {
    std::vector<std::string_view> jpegs;
    std::vector<PdfPageLayout> layouts;
    for (simdjson::dom::element record : simdjson::dom::array(args.value("artboards"))) {
        PdfPageLayout layout;
        layout.width = clamp_pdf_page_side(record["width"].get_double().value_unsafe());
        layout.height = clamp_pdf_page_side(record["height"].get_double().value_unsafe());
        // A pixel size of 0 is raised to 1, so every page declares at least one pixel in each
        // direction.
        layout.pixel_width =
            std::max<uint32_t>(1, static_cast<uint32_t>(record["pixelWidth"].get_uint64().value_unsafe()));
        layout.pixel_height =
            std::max<uint32_t>(1, static_cast<uint32_t>(record["pixelHeight"].get_uint64().value_unsafe()));
        jpegs.push_back(string_field(args, record, "jpegBase64"));
        layouts.push_back(layout);
    }
    if (layouts.empty()) {
        return fail(kNothingToExport);
    }
    std::string stem = file_stem(args.string("suggestedName"));
    if (stem.empty()) {
        stem = kFallbackStem;
    }
    auto chosen =
        context.dialogs.show(save_dialog("导出 PDF", "PDF", "pdf", stem, dialog_start_folder(args, context)));
    if (!chosen) {
        return reply_null();
    }

    // Each picture is decoded straight into its place in the document, which is allocated once.
    std::vector<std::string_view> payloads;
    for (size_t k = 0; k < jpegs.size(); ++k) {
        // The payload is what follows the first comma. A string without a comma is taken whole as
        // base64, and surrounding white space is trimmed either way.
        const size_t comma = jpegs[k].find(',');
        payloads.push_back(
            trim_white_space(comma == std::string_view::npos ? jpegs[k] : jpegs[k].substr(comma + 1)));
        // Knowing each decoded size beforehand lets build_pdf_in_place reserve every picture's
        // slot in its single allocation.
        layouts[k].jpeg_size = base64_decoded_size(payloads[k]);
    }
    auto document = build_pdf_in_place(layouts, [&](size_t k, char* out) -> std::expected<void, std::string> {
        // The JPEG check runs inside the callback, after the dialog. A page of another type fails
        // the build, and the chosen file is then never written.
        if (!jpegs[k].starts_with("data:image/jpeg")) {
            return std::unexpected(std::string("PDF 导出需要 JPEG 页面数据"));
        }
        auto decoded = base64_decode_into(payloads[k], out);
        if (!decoded) {
            return std::unexpected(decoded.error());
        }
        return {};
    });
    if (!document) {
        return fail(document.error());
    }
    // The document is written only once it is complete, so a decoding failure leaves any file
    // already at the chosen path untouched.
    if (auto written = write_file_replacing(*chosen, *document); !written) {
        return fail(written.error());
    }
    return export_result({*chosen}, context);
}

} // namespace vistaloom
