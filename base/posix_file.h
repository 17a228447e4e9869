#pragma once
// The POSIX plumbing that every routine reading or writing files shares: an owned descriptor, reads and
// writes that carry on after signals and short counts, flushing a folder, and replacing a file through
// a sibling so that a crash leaves the old file or the new one, never a torn one.
//
//     auto replaced = replace_file(path, [&](int fd) -> std::expected<void, std::string> {
//         if (auto written = write_all(fd, bytes); !written) {
//             return system_failure(written.error());
//         }
//         return {};
//     });

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vistaloom {

/// The system's text for `error` (an errno value), as the page shows it.
std::string system_error_text(int error);

/// The failure whose text is the system's text for `error`.
inline std::unexpected<std::string> system_failure(int error) {
    return std::unexpected(system_error_text(error));
}

/// An open file descriptor, closed with its owner.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : m_fd(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    /// Closes now, so that a failure to close can be reported.
    std::expected<void, std::string> close();

private:
    int m_fd = -1;
};

/// A new, empty file that this caller alone created, open for writing.
struct ClaimedPath {
    std::string path;
    OwnedFd fd;
};

/// The errno of the call that failed.
template <typename T = void> using SysResult = std::expected<T, int>;

/// Writes all of `bytes` at the file's position.
SysResult<> write_all(int fd, std::string_view bytes);
/// Writes all of `bytes` at `offset`, leaving the file's position alone.
SysResult<> pwrite_all(int fd, std::string_view bytes, uint64_t offset);
/// Reads until `size` bytes are in or the file ends; answers how many were read.
SysResult<size_t> read_full(int fd, char* into, size_t size);
/// The same from `offset`, leaving the file's position alone.
SysResult<size_t> pread_full(int fd, char* into, size_t size, uint64_t offset);

/// What copy_in_kernel did: the bytes copied, and the errno that stopped it (0 when the length was
/// reached or the source ended).
struct KernelCopy {
    uint64_t copied = 0;
    int error = 0;
};
/// Copies up to `length` bytes of `from`, starting at `offset` (advanced past what was copied), to the
/// position of `to`, inside the kernel: the bytes never pass through this process.
KernelCopy copy_in_kernel(int from, uint64_t& offset, int to, uint64_t length);

/// Flushes `folder` itself to disk: a new or renamed directory entry reaches the disk only with it.
/// Best effort: a folder that cannot be opened is left as it is.
void sync_folder(const std::string& folder);

/// Writes the content of a file open at `fd` (empty, at offset 0).
using FileFill = std::function<std::expected<void, std::string>(int fd)>;

/// Lets `fill` write the file open at `fd`, flushes it to disk (when asked) and closes it, answering the
/// first failure.
std::expected<void, std::string> fill_and_close(OwnedFd fd, const FileFill& fill, bool flush);

/// How replace_file goes about it. The defaults suit a file in a folder the user chose.
struct ReplaceRules {
    enum class Sibling {
        /// ".<name>.<random>.part" beside the target, created exclusively: a file of the user's that
        /// happens to bear a sibling's name is never touched.
        HiddenUnique,
        /// `named_sibling`, created or truncated: a name known from the target's, so that a cut-off write
        /// leaves one known file.
        Named,
    };
    Sibling sibling = Sibling::HiddenUnique;
    /// For Named: the sibling's path, or why the target can have none (it is then written in place at
    /// once, that reason standing as the first failure).
    std::expected<std::string, std::string> named_sibling;
    /// The file, and after the rename its folder, reach the disk before success is answered
    /// (throw-away copies skip both).
    bool flush = true;
    /// The permissions of a new file, less the umask.
    mode_t new_mode = 0666;
    /// A file that is replaced keeps its permissions rather than taking `new_mode`.
    bool keep_mode = true;
    /// Whether a sibling that was made but could not be written leaves the target to be written in place
    /// (otherwise that failure is the answer).
    bool direct_after_failed_write = false;
    /// Runs before the target is written in place; its failure is the answer and the target is left
    /// alone.
    std::function<std::expected<void, std::string>()> before_direct_write;
    /// The answer when the target cannot be written in place either, from the failure that kept the
    /// sibling from replacing it and the direct write's; without it, the direct write's alone.
    std::function<std::string(const std::string& first, const std::string& direct)> explain_both;
};

/// Replaces (or creates) the file at `path`: `fill` writes a sibling, which is flushed, renamed over
/// `path`, and its folder flushed. Where no sibling can be made or renamed (a folder only the file itself
/// may be written in, a name with no room for the suffix), `path` is written in place instead; a sibling
/// left over from a failure is removed. `path` is replaced as it is: a caller that keeps symbolic links
/// resolves them first.
std::expected<void, std::string> replace_file(const std::string& path, const FileFill& fill,
                                              const ReplaceRules& rules = {});

} // namespace vistaloom
