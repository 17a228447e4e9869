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
#include <optional>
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

/// Reserves room for `size` bytes of the file open at `fd` without changing its length or content:
/// `fallocate`, or where the file system has none, a look at its free space. Fails with ENOSPC (or the
/// system's reason) while the file is still as it was.
SysResult<> reserve_space(int fd, uint64_t size);

/// Writing the target in place, when no sibling can be made: the content to write and its exact size.
struct DirectWrite {
    FileFill fill;
    std::optional<uint64_t> size;
};

/// How replace_file goes about it. The defaults suit a file in a folder the user chose.
struct ReplaceRules {
    /// The file, and after the rename its folder, reach the disk before success is answered
    /// (throw-away copies skip both).
    bool flush = true;
    /// The permissions of a new file, less the umask.
    mode_t new_mode = 0666;
    /// A file that is replaced keeps its permissions rather than taking `new_mode`.
    bool keep_mode = true;
    /// How many bytes `fill` writes (or at most): looked for in the free room before a sibling is written,
    /// so a full disk fails at once, and reserved before a target is written in place (without it, a
    /// target is never written in place).
    std::optional<uint64_t> size;
    /// Looks at the finished sibling (open for reading at `fd`, `length` bytes) before it replaces the
    /// target; its failure is the answer and the target is left alone.
    std::function<std::expected<void, std::string>(int fd, uint64_t length)> verify;
    /// Prepares writing the target in place (and may give other content for it); its failure is the
    /// answer and the target is left alone. Without it, `fill` and `size` are used.
    std::function<std::expected<DirectWrite, std::string>()> before_direct_write;
    /// The answer when the target cannot be written in place either, from the failure that kept the
    /// sibling from replacing it and the direct write's; without it, the direct write's alone.
    std::function<std::string(const std::string& first, const std::string& direct)> explain_both;
};

/// Replaces (or creates) the file at `path`: `fill` writes an unnamed file in its folder (or, where the
/// file system has none, a hidden sibling created exclusively, never through a link), which is flushed,
/// checked, given a name and renamed over `path`, and its folder flushed. A sibling that cannot be
/// written leaves `path` as it was. Only where the folder refuses a new file (permissions, a name with no
/// room for the suffix) or refuses the rename is `path` written in place instead, after room for all of
/// it was reserved. `path` is replaced as it is: a caller that keeps symbolic links resolves them first.
std::expected<void, std::string> replace_file(const std::string& path, const FileFill& fill,
                                              const ReplaceRules& rules = {});

} // namespace vistaloom
