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

/// The file that remembers, across runs, the workspace folders the user chose:
/// "$XDG_CONFIG_HOME/vistaloom/chosen-folders" (XDG_CONFIG_HOME only when absolute, else
/// "$HOME/.config"); empty when neither is known.
std::string default_chosen_folders_file();

/// Which files and folders the user has handed to the program during this run, and the board files
/// opened from outside that the page has not taken yet. Each member has its own lock; no operation
/// holds two.
///
/// Only the shell decides what the user handed over: a path the page names is granted only when the
/// user chose it in a dialog, dropped it on the window, or (for a file card's file) an opened board
/// names it, and a workspace folder is granted again after a restart only when the user chose it in
/// the folder dialog of an earlier run. A page that is not ours cannot grant itself the disk.
class FileAccessState {
public:
    using Normalizer = std::function<std::string(const std::string&)>;

    /// `chosen_folders_file`: where the chosen workspace folders are remembered across runs; empty
    /// remembers them for this run only.
    explicit FileAccessState(Normalizer normalizer = normalize_for_access,
                             std::string chosen_folders_file = {});

    Status grant_file(const std::string& path);
    Status grant_folder(const std::string& path);
    Status ensure_file_access(const std::string& path);
    Status ensure_folder_access(const std::string& path);
    Status push_pending_open_paths(const std::vector<std::string>& paths);
    std::expected<std::vector<std::string>, std::string> take_pending_open_paths();

    /// Grants a folder the user chose in the shell's folder dialog and remembers it for later runs (a
    /// memory that cannot be written is reported on standard error; the grant stands).
    Status grant_chosen_folder(const std::string& path);
    /// Grants `path` again when the user chose it in the folder dialog, in this run or an earlier one;
    /// otherwise the folder refusal.
    Status grant_remembered_folder(const std::string& path);

    /// Notes the files an opened board's file cards name, which the page may then grant itself
    /// (`grant_offered_file`) when the user acts on a card.
    Status offer_board_files(const std::vector<std::string>& paths);
    /// Grants `path` when it is granted already (dropped, chosen, inside the workspace) or named by an
    /// opened board's file card; otherwise the file refusal.
    Status grant_offered_file(const std::string& path);

private:
    std::expected<bool, std::string> is_remembered(const std::string& normalized);

    Normalizer m_normalize;
    GuardedMember<std::unordered_set<std::string>> m_files{kFilesBroken};
    GuardedMember<std::vector<std::string>> m_folders{kFoldersBroken};
    GuardedMember<std::vector<std::string>> m_pending{kPendingBroken};
    GuardedMember<std::unordered_set<std::string>> m_offered{kFilesBroken};
    GuardedMember<std::vector<std::string>> m_chosen{kFoldersBroken};
    std::string m_chosen_file;
};

} // namespace vistaloom
