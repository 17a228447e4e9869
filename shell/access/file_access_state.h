#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace vistaloom {

/// Canonical form used to compare paths: symbolic links, "." and ".." resolved where the path (or, for a
/// file not created yet, its parent) exists; otherwise the path as given.
std::string normalize_for_access(const std::string& path);

/// True when `path` equals `folder` or lies below it, compared element by element
/// ("/a/bc" is not inside "/a/b"; doubled or trailing separators make no difference).
bool is_same_or_inside(const std::string& folder, const std::string& path);

inline constexpr const char* kFileRefusal =
    "AUTH_REQUIRED: 需要先通过\"打开项目\"或\"设置工作空间\"重新授权这个文件";
inline constexpr const char* kFolderRefusal = "AUTH_REQUIRED: 需要先通过\"设置工作空间\"重新授权这个文件夹";
inline constexpr const char* kFilesBroken = "文件授权状态不可用";
inline constexpr const char* kFoldersBroken = "文件夹授权状态不可用";
inline constexpr const char* kPendingBroken = "待打开文件状态不可用";

using Status = std::expected<void, std::string>;

/// One member of the shared state behind its own lock. A failure (exception) that escapes while the lock
/// is held leaves the member half-updated, so the member is marked broken and refuses every later use
/// with its fixed text; the other members are unaffected.
template <typename T> class GuardedMember {
public:
    explicit GuardedMember(const char* broken_text) : m_broken_text(broken_text) {}

    /// Runs `fn(value)` under the lock. `fn` returns std::expected<R, std::string>.
    template <typename Fn> auto with(Fn&& fn) -> decltype(fn(std::declval<T&>())) {
        std::lock_guard lock(m_mutex);
        if (m_broken) {
            return std::unexpected(std::string(m_broken_text));
        }
        try {
            return fn(m_value);
        } catch (...) {
            m_broken = true;
            return std::unexpected(std::string(m_broken_text));
        }
    }

private:
    std::mutex m_mutex;
    bool m_broken = false;
    T m_value{};
    const char* m_broken_text;
};

/// Which files and folders the user has handed to the program during this run, and the board files
/// opened from outside that the page has not taken yet. Three independent locks; no operation holds two.
class FileAccessState {
public:
    using Normalizer = std::function<std::string(const std::string&)>;

    explicit FileAccessState(Normalizer normalizer = normalize_for_access);

    Status grant_file(const std::string& path);
    Status grant_folder(const std::string& path);
    Status ensure_file_access(const std::string& path);
    Status ensure_folder_access(const std::string& path);
    Status push_pending_open_paths(const std::vector<std::string>& paths);
    std::expected<std::vector<std::string>, std::string> take_pending_open_paths();

private:
    Normalizer m_normalize;
    GuardedMember<std::unordered_set<std::string>> m_files{kFilesBroken};
    GuardedMember<std::vector<std::string>> m_folders{kFoldersBroken};
    GuardedMember<std::vector<std::string>> m_pending{kPendingBroken};
};

} // namespace vistaloom
