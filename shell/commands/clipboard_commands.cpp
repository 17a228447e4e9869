/*
 * Turns what the desktop clipboard holds into file paths and staged pictures for the page, and
 * puts PNG bytes back onto it. read_clipboard_paste takes one source by priority: copied file
 * lists first, then raw picture data, then the <img> sources of copied HTML. read_system_clipboard
 * grants each path and stages each picture through an anonymous memory file. The HTML reading is a
 * small scanner: UTF-16 is reduced to ASCII, a lower-cased copy of the same length finds tags and
 * attribute names, and values are read from the original at the same offsets.
 */
#include "shell/commands/clipboard_commands.h"

#include "base/posix_file.h"
#include "media/asset_commands.h"
#include "project/data_url.h"
#include "project/media_types.h"
#include "shell/opened_files.h"
#include "shell/text/utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/mman.h>

namespace vistaloom {

namespace {

constexpr std::string_view kUriList = "text/uri-list";
constexpr std::string_view kCopiedFiles = "x-special/gnome-copied-files";
constexpr std::string_view kHtml = "text/html";
constexpr std::string_view kTooLarge = "图片超过 128 MB 上限";

// Picture targets in the order they are taken: lossless first. Image viewers offer one picture under
// many types (converted on request), so the first one found is the picture.
constexpr std::array<std::string_view, 7> kPictureTargets = {
    "image/png", "image/jpeg", "image/webp", "image/gif", "image/avif", "image/bmp", "image/svg+xml",
};

// Splits on "\n" and drops one trailing "\r", so "a\r\n\nb" gives "a", "", "b"; a final newline
// adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A URI that file_url_to_path turns into no path is dropped without a trace.
void add_local_path(std::string_view uri, std::vector<std::string>& paths) {
    if (auto path = file_url_to_path(uri)) {
        paths.push_back(std::move(*path));
    }
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A copy of `html` with ASCII letters in lower case, for finding tag and attribute names.
std::string lowered(std::string_view html) {
    // Only ASCII letters change, so the copy has the same length and every offset in it points at
    // the same character in the original.
    std::string out(html);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

// The few entities an attribute of copied HTML carries; a URL's "&" is written "&amp;".
std::string decode_entities(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 6> kEntities = {{
        {"&amp;", '&'},
        {"&quot;", '"'},
        {"&#39;", '\''},
        {"&apos;", '\''},
        {"&lt;", '<'},
        {"&gt;", '>'},
    }};
    std::string out;
    out.reserve(text.size());
    // One left-to-right pass: "a&amp;b" gives "a&b", "&amp;lt;" gives "&lt;" rather than "<", and
    // any other entity, such as "&nbsp;", stays as written.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (text.substr(i, entity.size()) == entity) {
                    out.push_back(character);
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

// UTF-16 with a byte order mark, read for its ASCII characters (everything a URL's markup needs);
// other characters become "?". Text without the mark is taken as it is (UTF-8).
std::string ascii_of_html(std::string_view html) {
    const bool little = html.starts_with("\xFF\xFE");
    const bool big = html.starts_with("\xFE\xFF");
    if (!little && !big) {
        return std::string(html);
    }
    std::string out;
    out.reserve(html.size() / 2);
    // Reads code units after the two-byte mark and drops a trailing odd byte. Example:
    // little-endian bytes 3C 00 give "<", while 2D 4E, a unit above 0x7F, gives "?".
    for (size_t i = 2; i + 1 < html.size(); i += 2) {
        const auto low = static_cast<unsigned char>(little ? html[i] : html[i + 1]);
        const auto high = static_cast<unsigned char>(little ? html[i + 1] : html[i]);
        out.push_back(high == 0 && low < 0x80 ? static_cast<char>(low) : '?');
    }
    return out;
}

// The value of attribute `name` in the tag text `tag` (from after "<img" to its ">"), or nullopt.
std::optional<std::string> attribute_value(std::string_view tag, std::string_view lower_tag,
                                           std::string_view name) {
    size_t at = 0;
    // Names are found in the lower-cased tag and values are read from `tag` at the same offsets,
    // so a value keeps its case.
    while ((at = lower_tag.find(name, at)) != std::string_view::npos) {
        const size_t after_name = at + name.size();
        // A whole attribute name: "data-src" or "srcset" is not "src".
        const bool starts = at > 0 && is_space(lower_tag[at - 1]);
        size_t i = after_name;
        while (i < tag.size() && is_space(tag[i])) {
            ++i;
        }
        // A name that does not start a word, or is not followed by "=", is skipped, and the search
        // goes on after it, e.g. past a bare "src" with no value.
        if (!starts || i >= tag.size() || tag[i] != '=') {
            at = after_name;
            continue;
        }
        ++i;
        while (i < tag.size() && is_space(tag[i])) {
            ++i;
        }
        // Nothing after "=" ends the search with no value, and so does an unclosed quote below.
        if (i >= tag.size()) {
            return std::nullopt;
        }
        if (tag[i] == '"' || tag[i] == '\'') {
            const size_t close = tag.find(tag[i], i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            return decode_entities(tag.substr(i + 1, close - i - 1));
        }
        size_t end = i;
        // An unquoted value runs to the next whitespace or ">".
        while (end < tag.size() && !is_space(tag[end]) && tag[end] != '>') {
            ++end;
        }
        return decode_entities(tag.substr(i, end - i));
    }
    return std::nullopt;
}

// Writes picture bytes to an anonymous memory file, so that they are staged as a dropped picture file
// is (the same limits, the same size reading), with no name anyone could open.
std::expected<StagedPicture, std::string> stage_bytes(PictureBoards& pictures, const std::string& bytes,
                                                      const std::string& mime_type) {
    // MFD_CLOEXEC keeps the descriptor out of programs this process starts; `file` closes it once
    // stage_picture_file has returned.
    const OwnedFd file(::memfd_create("vistaloom-clipboard", MFD_CLOEXEC));
    if (!file) {
        return std::unexpected("无法暂存图片: " + system_error_text(errno));
    }
    if (auto written = write_all(file.get(), bytes); !written) {
        return std::unexpected("无法暂存图片: " + system_error_text(written.error()));
    }
    return pictures.stage_picture_file(file.get(), bytes.size(), mime_type);
}

// Each picture yields either an "error" entry or ref, size, mimeType and a name whose extension
// follows the type. Width and height appear only when staging reports a shown size.
nlohmann::ordered_json staged_answer(const ClipboardPaste::Picture& picture, CommandContext& context) {
    nlohmann::ordered_json answer;
    if (context.pictures == nullptr) {
        answer["error"] = "无法暂存图片: 暂存区不可用";
        return answer;
    }
    auto staged = stage_bytes(*context.pictures, picture.bytes, picture.mime_type);
    if (!staged) {
        answer["error"] = staged.error();
        return answer;
    }
    answer["ref"] = staged->ref;
    answer["size"] = staged->size;
    answer["mimeType"] = picture.mime_type;
    answer["name"] = "剪贴板图片." + std::string(extension_for_mime(picture.mime_type));
    if (staged->shown_size) {
        answer["width"] = staged->shown_size->first;
        answer["height"] = staged->shown_size->second;
    }
    return answer;
}

} // namespace

std::vector<std::string> paths_from_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    for (std::string_view line : lines_of(text)) {
        // Trailing whitespace is trimmed before the "#" and emptiness checks; leading whitespace
        // is kept.
        while (!line.empty() && is_space(line.back())) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        add_local_path(line, paths);
    }
    return paths;
}

std::vector<std::string> paths_from_copied_files(std::string_view text) {
    std::vector<std::string_view> lines = lines_of(text);
    // The header line is removed only when it is exactly "copy" or "cut"; otherwise every line is
    // read as a URI.
    if (!lines.empty() && (lines.front() == "copy" || lines.front() == "cut")) {
        lines.erase(lines.begin());
    }
    std::vector<std::string> paths;
    for (std::string_view line : lines) {
        add_local_path(line, paths);
    }
    return paths;
}

std::vector<std::string> html_picture_sources(std::string_view html) {
    const std::string text = ascii_of_html(html);
    const std::string lower = lowered(text);
    std::vector<std::string> sources;
    size_t at = 0;
    while ((at = lower.find("<img", at)) != std::string::npos) {
        const size_t start = at + 4;
        // An "<img" counts only when followed by whitespace, "/", ">" or the end of the text.
        if (start < lower.size() && !is_space(lower[start]) && lower[start] != '/' && lower[start] != '>') {
            at = start; // "<imgur…" is another tag
            continue;
        }
        // Quoted values may hold ">": the tag ends at the first ">" outside quotes.
        size_t end = start;
        char quote = 0;
        // With no closing ">", the tag runs to the end of the text.
        while (end < text.size() && (quote != 0 || text[end] != '>')) {
            if (quote == 0 && (text[end] == '"' || text[end] == '\'')) {
                quote = text[end];
            } else if (quote != 0 && text[end] == quote) {
                quote = 0;
            }
            ++end;
        }
        // The view begins one character early, at the "g" of "<img", so the first attribute name
        // has a character before it to test.
        const std::string_view tag = std::string_view(text).substr(start - 1, end - start + 1);
        const std::string_view lower_tag = std::string_view(lower).substr(start - 1, end - start + 1);
        if (auto src = attribute_value(tag, lower_tag, "src")) {
            // Leading and trailing spaces are not part of a URL.
            const size_t first = src->find_first_not_of(" \t\r\n\f");
            const size_t last = src->find_last_not_of(" \t\r\n\f");
            // A src made only of whitespace adds nothing.
            if (first != std::string::npos) {
                sources.push_back(src->substr(first, last - first + 1));
            }
        }
        at = end;
    }
    return sources;
}

ClipboardPaste read_clipboard_paste(SystemClipboard& clipboard) {
    ClipboardPaste paste;
    // When the clipboard holds this program's own copy, nothing is read and the paste is empty.
    if (clipboard.holds_own_copy()) {
        return paste;
    }
    const std::vector<std::string> targets = clipboard.targets();
    const auto offers = [&](std::string_view target) {
        return std::ranges::find(targets, target) != targets.end();
    };
    // A file manager's copy names the files; a picture program may offer the same picture as data too,
    // but the file is the original.
    for (const auto& [target, parse] :
         {std::pair{kCopiedFiles, &paths_from_copied_files}, std::pair{kUriList, &paths_from_uri_list}}) {
        if (!offers(target)) {
            continue;
        }
        if (auto text = clipboard.read(std::string(target))) {
            paste.paths = parse(*text);
        }
        if (!paste.paths.empty()) {
            return paste;
        }
    }
    for (std::string_view target : kPictureTargets) {
        if (!offers(target)) {
            continue;
        }
        auto bytes = clipboard.read(std::string(target));
        // An unreadable or empty target is passed over for the next type in the list.
        if (!bytes || bytes->empty()) {
            continue;
        }
        // A picture that is too large is refused, and nothing else is tried, neither another type
        // nor the HTML.
        if (bytes->size() > kPictureReadLimit) {
            paste.refused.emplace_back(kTooLarge);
            return paste;
        }
        paste.pictures.push_back({std::string(target), std::move(*bytes)});
        return paste;
    }
    // HTML is read only when no file list gave paths and no picture data was taken.
    if (!offers(kHtml)) {
        return paste;
    }
    const auto html = clipboard.read(std::string(kHtml));
    if (!html) {
        return paste;
    }
    // Each source is sorted: a local file URL becomes a path, anything that is not a data: URL is
    // counted as remote, and a data: URL is decoded into a picture or refused.
    for (const std::string& source : html_picture_sources(*html)) {
        if (auto path = file_url_to_path(source)) {
            paste.paths.push_back(std::move(*path));
            continue;
        }
        if (!source.starts_with("data:")) {
            paste.remote += 1; // web addresses are never fetched
            continue;
        }
        auto parts = parse_data_url(source);
        // The size is known from the payload's length before a byte is decoded.
        if (parts && parts->payload.size() / 4 * 3 > kPictureReadLimit) {
            paste.refused.emplace_back(kTooLarge);
            continue;
        }
        auto decoded = decode_data_url(source);
        // The picture is kept only if it decodes, declares an image/ type and holds at least one
        // byte.
        if (!decoded || !decoded->mime_type.starts_with("image/") || decoded->bytes.empty()) {
            paste.refused.emplace_back("无法解析图片内容");
            continue;
        }
        paste.pictures.push_back({std::move(decoded->mime_type), std::move(decoded->bytes)});
    }
    return paste;
}

Reply read_system_clipboard(const CommandArgs&, CommandContext& context) {
    nlohmann::ordered_json answer = {{"paths", nlohmann::ordered_json::array()},
                                     {"pictures", nlohmann::ordered_json::array()},
                                     {"remote", 0}};
    // Without a clipboard the answer keeps its empty shape: no paths, no pictures, remote 0.
    if (context.clipboard == nullptr) {
        return reply_json(answer);
    }
    const ClipboardPaste paste = read_clipboard_paste(*context.clipboard);
    for (const std::string& path : paste.paths) {
        // Copying a file in a file manager and pasting it here hands it over, as dropping it does.
        (void)context.access.grant_file(path);
        answer["paths"].push_back(to_utf8_lossy(path));
    }
    for (const ClipboardPaste::Picture& picture : paste.pictures) {
        answer["pictures"].push_back(staged_answer(picture, context));
    }
    // Refused pictures come after the staged ones, each as an entry holding only "error".
    for (const std::string& reason : paste.refused) {
        answer["pictures"].push_back({{"error", reason}});
    }
    answer["remote"] = paste.remote;
    return reply_json(answer);
}

Reply write_clipboard_picture(const CommandArgs& args, CommandContext& context) {
    const std::string_view data_url = args.string("dataUrl");
    // The length is checked before anything is decoded.
    if (data_url.size() > kDataUrlLengthLimit) {
        return fail("图片超过 32 MB 上限，未放入系统剪贴板");
    }
    auto decoded = decode_data_url(data_url);
    constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
    // Both the declared type and the first eight bytes must be PNG, so a data URL that only claims
    // image/png is refused.
    if (!decoded || decoded->mime_type != "image/png" || !decoded->bytes.starts_with(kPngSignature)) {
        return fail("只能把 PNG 图片放入系统剪贴板");
    }
    if (context.clipboard == nullptr) {
        return fail("无法使用系统剪贴板");
    }
    if (auto written = context.clipboard->write("image/png", std::move(decoded->bytes)); !written) {
        return fail("无法使用系统剪贴板: " + written.error());
    }
    return reply_null();
}

} // namespace vistaloom
