/*
 * Decides whether the app may touch a path. Explicit file grants live in a set, and folder grants
 * live in a list whose members cover themselves and everything below. Every path goes through the
 * injected normalizer before it is stored or compared. Chosen workspace folders are also
 * remembered across runs in a NUL-separated file that is replaced whole on each change;
 * grant_remembered_folder grants only folders found there or in this run's list. Each collection
 * is reached only inside its with callback, whose errors callers pass on.
 */
#include "shell/access/file_access_state.h"

#include "base/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {
namespace fs = std::filesystem;

namespace {

// Paths compare element by element, so "a//b/" and "a/b" must give the same text.
std::string collapse_separators(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // Skips a slash that follows another, so "a//b" becomes "a/b".
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    // Drops a trailing slash but keeps a lone "/", so the root stays "/".
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

std::vector<std::string_view> elements(std::string_view path) {
    std::vector<std::string_view> parts;
    // A leading slash becomes its own first element, so "/a/b" gives "/", "a", "b" and "a/b" gives
    // "a", "b"; an absolute path never lies inside a relative folder.
    if (!path.empty() && path.front() == '/') {
        parts.emplace_back("/");
    }
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        // Empty pieces from repeated or trailing slashes are skipped.
        if (j > i) {
            parts.push_back(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return parts;
}

// The memory of chosen workspace folders: each normalised path followed by a NUL byte, which no path
// holds (a newline may be part of a folder's name). The newest choice comes last; the oldest are
// forgotten beyond this many, since a user keeps one workspace at a time.
constexpr size_t kMaxChosenFolders = 32;
// A file bigger than 32 paths can be is not ours.
constexpr off_t kMaxChosenFileBytes = 256 * 1024;

std::vector<std::string> read_chosen_folders(const std::string& file) {
    std::vector<std::string> folders;
    // An empty file name, as when no config location exists, means nothing is remembered.
    if (file.empty()) {
        return folders;
    }
    // A link planted in place of the file is not followed, nor a device or pipe read.
    const OwnedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    // A file that cannot be opened or read, is not a regular file or is too large counts as an
    // empty memory, not an error.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kMaxChosenFileBytes) {
        return folders;
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    const auto read = read_full(fd.get(), bytes.data(), bytes.size());
    if (!read) {
        return folders;
    }
    // If the file shrank since fstat, only the bytes actually read are parsed.
    bytes.resize(*read);
    size_t start = 0;
    // A record cut short (no closing NUL) is dropped: it may name a different folder.
    for (size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        // Empty records are skipped: "a\0\0b\0c" yields "a" and "b", and "c" lacks its NUL.
        if (end > start) {
            folders.push_back(bytes.substr(start, end - start));
        }
        start = end + 1;
    }
    return folders;
}

// Creates `folder` and its missing parents, readable by the user alone.
bool make_private_folders(const std::string& folder) {
    std::error_code ec;
    fs::path built;
    // Builds each prefix from the first element, which is the root for an absolute path. EEXIST is
    // ignored, so existing folders keep their own mode and only new ones get 0700.
    for (const fs::path& part : fs::path(folder)) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // mkdir also reports EEXIST for a non-folder of that name, so the result is checked at the
    // end.
    return fs::is_directory(folder, ec);
}

// Replaces the memory whole: a fresh file readable by the user alone, flushed, then renamed over the
// old one, so a crash leaves the old list or the new one and nobody else learns the folders' names.
Status write_chosen_folders(const std::string& file, const std::vector<std::string>& folders) {
    const std::string folder = fs::path(file).parent_path().string();
    if (folder.empty() || !make_private_folders(folder)) {
        // An empty parent means the name had no folder part; errno is reported, or ENOTDIR when it
        // is zero.
        return system_failure(errno != 0 ? errno : ENOTDIR);
    }
    std::string content;
    for (const std::string& path : folders) {
        content += path;
        content += '\0';
    }
    // The temporary lies in the same folder as the target, so rename stays on one file system and
    // swaps the file in one step.
    std::string temporary = folder + "/.chosen-folders.XXXXXX";
    // mkostemp creates exclusively (never through a link) with mode 0600.
    OwnedFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return system_failure(errno);
    }
    // Every later failure removes the temporary so stray copies do not pile up.
    auto fail = [&](int error) -> Status {
        ::unlink(temporary.c_str());
        return system_failure(error);
    };
    if (::fchmod(fd.get(), 0600) != 0) {
        return fail(errno);
    }
    if (auto written = write_all(fd.get(), content); !written) {
        return fail(written.error());
    }
    // The content reaches disk before the rename, so after a crash the name does not point at a
    // half-written file.
    if (::fsync(fd.get()) != 0) {
        return fail(errno);
    }
    if (auto closed = fd.close(); !closed) {
        ::unlink(temporary.c_str());
        // The close error is already a message and is returned as is once the temporary is
        // removed.
        return std::unexpected(closed.error());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        return fail(errno);
    }
    sync_folder(folder);
    return {};
}

} // namespace

std::string default_chosen_folders_file() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // Only an absolute XDG_CONFIG_HOME is used, then HOME/.config. With neither, the empty name
    // turns remembering off: nothing is read and grant_chosen_folder writes nothing.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/vistaloom/chosen-folders";
}

std::string normalize_for_access(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) {
        // canonical resolves links, "." and "..", but fails when the path does not exist.
        fs::path canonical = fs::canonical(path, ec);
        if (!ec) {
            return canonical.string();
        }
    }
    const std::string cleaned = collapse_separators(path);
    const fs::path p(cleaned);
    // For a path not yet created, such as a file about to be saved, the parent is resolved and the
    // name appended. If /home/u/link points to /data, "/home/u/link/new.board" becomes
    // "/data/new.board" and matches a grant on /data.
    if (p.has_parent_path() && p.has_filename() && p.filename() != "." && p.filename() != "..") {
        ec.clear();
        fs::path parent = fs::canonical(p.parent_path(), ec);
        if (!ec) {
            return (parent / p.filename()).string();
        }
    }
    // Otherwise the collapsed text is used as it stands, with "." and ".." unresolved.
    return cleaned;
}

bool is_same_or_inside(const std::string& folder, const std::string& path) {
    const auto f = elements(folder);
    const auto p = elements(path);
    // An empty folder covers nothing, and a folder with more elements than the path cannot contain
    // it.
    if (f.empty() || f.size() > p.size()) {
        return false;
    }
    // Element-wise prefix: "/a/b" covers "/a/b" and "/a/b/c" but not "/a/bc", and "/" covers every
    // absolute path.
    return std::equal(f.begin(), f.end(), p.begin());
}

FileAccessState::FileAccessState(Normalizer normalizer, std::string chosen_folders_file)
    : m_normalize(std::move(normalizer)), m_chosen_file(std::move(chosen_folders_file)) {}

Status FileAccessState::grant_file(const std::string& path) {
    return m_files.with([&](auto& files) -> Status {
        // A set, so granting the same file twice changes nothing.
        files.insert(m_normalize(path));
        return {};
    });
}

Status FileAccessState::grant_folder(const std::string& path) {
    return m_folders.with([&](auto& folders) -> Status {
        std::string normalized = m_normalize(path);
        // Each folder is kept once, in the order it was first granted.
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
    // An explicit file grant is enough; folder grants are consulted only without one.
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
    // Only folder grants count here: a file grant never makes its path usable as a folder.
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
        // Appended in arrival order behind any paths not yet taken.
        pending.insert(pending.end(), paths.begin(), paths.end());
        return {};
    });
}

std::expected<std::vector<std::string>, std::string> FileAccessState::take_pending_open_paths() {
    return m_pending.with([&](auto& pending) -> std::expected<std::vector<std::string>, std::string> {
        std::vector<std::string> taken;
        // Swapping hands each pending path out once and leaves the list empty for the next push.
        taken.swap(pending);
        return taken;
    });
}

Status FileAccessState::grant_chosen_folder(const std::string& path) {
    // The folder is granted for this run before anything is remembered, so a failed write still
    // leaves access.
    if (auto granted = grant_folder(path); !granted) {
        return granted;
    }
    const std::string normalized = m_normalize(path);
    return m_chosen.with([&](auto& chosen) -> Status {
        // Read again: another instance of the app may have remembered a folder since.
        std::vector<std::string> folders = read_chosen_folders(m_chosen_file);
        // Folders remembered earlier in this run but missing from the file are kept, placed after
        // the file's own.
        for (const std::string& folder : chosen) {
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        }
        // Moving the chosen folder to the end marks it newest. If that makes 33 folders, the first
        // and oldest is erased, leaving 32.
        std::erase(folders, normalized);
        folders.push_back(normalized);
        if (folders.size() > kMaxChosenFolders) {
            folders.erase(folders.begin(), folders.end() - kMaxChosenFolders);
        }
        // The in-memory list mirrors what is about to be written, even if the write then fails.
        chosen = folders;
        if (m_chosen_file.empty()) {
            return {};
        }
        // The folder stays granted for this run; the next start asks for it again.
        if (auto written = write_chosen_folders(m_chosen_file, folders); !written) {
            std::fprintf(stderr, "vistaloom: cannot remember the workspace folder in %s: %s\n",
                         m_chosen_file.c_str(), written.error().c_str());
        }
        // Success is reported either way, since the grant itself has already been made.
        return {};
    });
}

std::expected<bool, std::string> FileAccessState::is_remembered(const std::string& normalized) {
    return m_chosen.with([&](auto& chosen) -> std::expected<bool, std::string> {
        // This run's list is checked first; the file is read only on a miss, which picks up
        // folders remembered by another instance or an earlier run.
        if (std::find(chosen.begin(), chosen.end(), normalized) != chosen.end()) {
            return true;
        }
        const auto stored = read_chosen_folders(m_chosen_file);
        return std::find(stored.begin(), stored.end(), normalized) != stored.end();
    });
}

Status FileAccessState::grant_remembered_folder(const std::string& path) {
    const std::string normalized = m_normalize(path);
    auto remembered = is_remembered(normalized);
    if (!remembered) {
        return std::unexpected(remembered.error());
    }
    if (!*remembered) {
        // A folder never chosen gets the same refusal as any other denied folder.
        return std::unexpected(std::string(kFolderRefusal));
    }
    return grant_folder(path);
}

Status FileAccessState::offer_board_files(const std::vector<std::string>& paths) {
    return m_offered.with([&](auto& offered) -> Status {
        for (const std::string& path : paths) {
            // Offered paths give no access by themselves until grant_offered_file turns one into a
            // file grant.
            offered.insert(m_normalize(path));
        }
        return {};
    });
}

Status FileAccessState::grant_offered_file(const std::string& path) {
    // A path already covered by a file or folder grant becomes an explicit file grant without
    // being offered. An error from the check counts as no access and falls through to the offered
    // set.
    if (ensure_file_access(path)) {
        return grant_file(path);
    }
    const std::string normalized = m_normalize(path);
    auto offered = m_offered.with(
        [&](auto& paths) -> std::expected<bool, std::string> { return paths.contains(normalized); });
    if (!offered) {
        return std::unexpected(offered.error());
    }
    if (!*offered) {
        return std::unexpected(std::string(kFileRefusal));
    }
    return grant_file(path);
}

} // namespace vistaloom
