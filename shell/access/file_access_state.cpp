#include "shell/access/file_access_state.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace vistaloom {
namespace fs = std::filesystem;

namespace {

// Paths compare element by element, so "a//b/" and "a/b" must give the same text.
std::string collapse_separators(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

std::vector<std::string_view> elements(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!path.empty() && path.front() == '/') {
        parts.emplace_back("/");
    }
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        if (j > i) {
            parts.push_back(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return parts;
}

} // namespace

std::string normalize_for_access(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) {
        fs::path canonical = fs::canonical(path, ec);
        if (!ec) {
            return canonical.string();
        }
    }
    const std::string cleaned = collapse_separators(path);
    const fs::path p(cleaned);
    if (p.has_parent_path() && p.has_filename() && p.filename() != "." && p.filename() != "..") {
        ec.clear();
        fs::path parent = fs::canonical(p.parent_path(), ec);
        if (!ec) {
            return (parent / p.filename()).string();
        }
    }
    return cleaned;
}

bool is_same_or_inside(const std::string& folder, const std::string& path) {
    const auto f = elements(folder);
    const auto p = elements(path);
    if (f.empty() || f.size() > p.size()) {
        return false;
    }
    return std::equal(f.begin(), f.end(), p.begin());
}

FileAccessState::FileAccessState(Normalizer normalizer) : m_normalize(std::move(normalizer)) {}

Status FileAccessState::grant_file(const std::string& path) {
    return m_files.with([&](auto& files) -> Status {
        files.insert(m_normalize(path));
        return {};
    });
}

Status FileAccessState::grant_folder(const std::string& path) {
    return m_folders.with([&](auto& folders) -> Status {
        std::string normalized = m_normalize(path);
        if (std::find(folders.begin(), folders.end(), normalized) == folders.end()) {
            folders.push_back(std::move(normalized));
        }
        return {};
    });
}

Status FileAccessState::ensure_file_access(const std::string& path) {
    const std::string normalized = m_normalize(path);
    auto in_files = m_files.with(
        [&](auto& files) -> std::expected<bool, std::string> { return files.contains(normalized); });
    if (!in_files) {
        return std::unexpected(in_files.error());
    }
    if (*in_files) {
        return {};
    }
    auto in_folders = m_folders.with([&](auto& folders) -> std::expected<bool, std::string> {
        return std::any_of(folders.begin(), folders.end(),
                           [&](const std::string& folder) { return is_same_or_inside(folder, normalized); });
    });
    if (!in_folders) {
        return std::unexpected(in_folders.error());
    }
    if (*in_folders) {
        return {};
    }
    return std::unexpected(std::string(kFileRefusal));
}

Status FileAccessState::ensure_folder_access(const std::string& path) {
    const std::string normalized = m_normalize(path);
    auto inside = m_folders.with([&](auto& folders) -> std::expected<bool, std::string> {
        return std::any_of(folders.begin(), folders.end(),
                           [&](const std::string& folder) { return is_same_or_inside(folder, normalized); });
    });
    if (!inside) {
        return std::unexpected(inside.error());
    }
    if (*inside) {
        return {};
    }
    return std::unexpected(std::string(kFolderRefusal));
}

Status FileAccessState::push_pending_open_paths(const std::vector<std::string>& paths) {
    return m_pending.with([&](auto& pending) -> Status {
        pending.insert(pending.end(), paths.begin(), paths.end());
        return {};
    });
}

std::expected<std::vector<std::string>, std::string> FileAccessState::take_pending_open_paths() {
    return m_pending.with([&](auto& pending) -> std::expected<std::vector<std::string>, std::string> {
        std::vector<std::string> taken;
        taken.swap(pending);
        return taken;
    });
}

} // namespace vistaloom
