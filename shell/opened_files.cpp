/*
 * Turns URLs handed to the program into local paths, sorts them into board files and other local
 * files, and passes them to the access state and the page. `file_url_to_path` strips the scheme,
 * query, fragment and an empty or "localhost" host, then percent-decodes. `has_board_extension`
 * judges only the last path component. `handle_opened_urls` grants and announces the boards; only
 * when there are none does it queue and announce the other local files, and it does so without a
 * grant.
 */
#include "shell/opened_files.h"

#include "shell/app_identity.h"
#include "shell/text/utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace vistaloom {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Casting to unsigned char keeps `tolower` defined for bytes above 127; with the default
    // locale only ASCII letters change.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "%zz" that is not a valid escape stays as written, as URL parsers do.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after '%': "%20" becomes 2*16+0 = 32, a space, while a trailing
        // "%2" is copied as is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

std::optional<std::string> file_url_to_path(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || lower(url.substr(0, colon)) != "file") {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    // The path ends where a query or fragment starts.
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string host = lower(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") {
        return std::nullopt;
    }
    std::string path = percent_decode(rest.substr(slash));
    // A "%00" escape would put a NUL inside the path, which C-string calls would read as its end.
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return path;
}

bool has_board_extension(std::string_view path) {
    // `size() > 1` keeps a lone "/" from being emptied.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") {
        return false;
    }
    const size_t dot = name.rfind('.');
    // ".vistaloom" (dot at 0) is refused; "a.vistaloom" (dot at 1) is accepted.
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    return name.substr(dot + 1) == kBoardExtension;
}

void handle_opened_urls(const std::vector<std::string>& urls, FileAccessState& access, EventSink& events) {
    std::vector<std::string> paths;
    std::vector<std::string> refused;
    for (const std::string& url : urls) {
        auto path = file_url_to_path(url);
        // URLs that are not local files are dropped without being reported.
        if (path && has_board_extension(*path)) {
            paths.push_back(to_utf8_lossy(*path));
        } else if (path) {
            refused.push_back(to_utf8_lossy(*path));
        }
    }
    if (paths.empty()) {
        // Nothing to open, yet a file given on the command line must not end in a silent home view: the
        // page is told which files were refused (not granted) and says why.
        if (!refused.empty()) {
            (void)access.push_pending_open_paths(refused);
            events.emit(kOpenProjectFilesEvent, nlohmann::json(refused).dump());
        }
        return;
    }
    for (const std::string& path : paths) {
        (void)access.grant_file(path);
    }
    (void)access.push_pending_open_paths(paths);
    events.emit(kOpenProjectFilesEvent, nlohmann::json(paths).dump());
}

} // namespace vistaloom
