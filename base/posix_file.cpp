#include "base/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vistaloom {

std::string system_error_text(int error) {
    return std::strerror(error);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        (void)close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    (void)close();
}

std::expected<void, std::string> OwnedFd::close() {
    if (m_fd < 0) {
        return {};
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        return system_failure(errno);
    }
    return {};
}

namespace {

// One call moves at most this much, so a count always fits the signed result.
constexpr size_t kMaxCall = size_t{1} << 30;

// Calls `call(done, count)` until `size` bytes are written; a call that takes nothing has nowhere left
// to put them.
template <typename Call> SysResult<> write_fully(size_t size, Call call) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = call(done, std::min(size - done, kMaxCall));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::unexpected(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

// Calls `call(done, count)` until `size` bytes are read or the file ends.
template <typename Call> SysResult<size_t> read_fully(size_t size, Call call) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = call(done, std::min(size - done, kMaxCall));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

SysResult<> write_all(int fd, std::string_view bytes) {
    return write_fully(bytes.size(),
                       [&](size_t done, size_t count) { return ::write(fd, bytes.data() + done, count); });
}

SysResult<> pwrite_all(int fd, std::string_view bytes, uint64_t offset) {
    return write_fully(bytes.size(), [&](size_t done, size_t count) {
        return ::pwrite(fd, bytes.data() + done, count, static_cast<off_t>(offset + done));
    });
}

SysResult<size_t> read_full(int fd, char* into, size_t size) {
    return read_fully(size, [&](size_t done, size_t count) { return ::read(fd, into + done, count); });
}

SysResult<size_t> pread_full(int fd, char* into, size_t size, uint64_t offset) {
    return read_fully(size, [&](size_t done, size_t count) {
        return ::pread(fd, into + done, count, static_cast<off_t>(offset + done));
    });
}

KernelCopy copy_in_kernel(int from, uint64_t& offset, int to, uint64_t length) {
    KernelCopy result;
    while (result.copied < length) {
        auto position = static_cast<loff_t>(offset);
        const ssize_t n =
            ::copy_file_range(from, &position, to, nullptr,
                              static_cast<size_t>(std::min<uint64_t>(length - result.copied, kMaxCall)), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        offset += static_cast<uint64_t>(n);
        result.copied += static_cast<uint64_t>(n);
    }
    return result;
}

void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::expected<void, std::string> fill_and_close(OwnedFd fd, const FileFill& fill, bool flush) {
    auto written = fill(fd.get());
    if (written && flush && ::fsync(fd.get()) != 0) {
        written = system_failure(errno);
    }
    if (auto closed = fd.close(); !closed && written) {
        written = closed;
    }
    return written;
}

namespace {

std::string random_suffix() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(8, '0');
    for (char& c : suffix) {
        c = digits[random() % digits.size()];
    }
    return suffix;
}

// A folder may refuse a new file yet let the file itself be written (permissions, a name too long for the
// suffix): the only failures after which the target is written in place.
bool refuses_new_files(int error) {
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

// The file that becomes the target: unnamed until it is complete where the file system allows it, so
// no one can reach it by name, a crash leaves nothing behind, and no link planted in the folder is
// followed.
struct Sibling {
    std::string folder;
    std::string name; // the target's file name
    std::string path; // empty while unnamed
    OwnedFd fd;
};

std::string hidden_sibling_path(const Sibling& sibling) {
    return sibling.folder + "/." + sibling.name + "." + random_suffix() + ".part";
}

SysResult<Sibling> open_sibling(const std::string& path, mode_t mode) {
    const size_t slash = path.rfind('/');
    Sibling sibling;
    if (slash == std::string::npos) {
        sibling.folder = ".";
        sibling.name = path;
    } else {
        sibling.folder = slash == 0 ? "/" : path.substr(0, slash);
        sibling.name = path.substr(slash + 1);
    }
    // Read and write: it is read back before it replaces the target.
    sibling.fd = OwnedFd(::open(sibling.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (sibling.fd) {
        return sibling;
    }
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel does not know the flag.
    if (errno != EOPNOTSUPP && errno != EISDIR) {
        return std::unexpected(errno);
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
        sibling.path = hidden_sibling_path(sibling);
        sibling.fd =
            OwnedFd(::open(sibling.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (sibling.fd) {
            return sibling;
        }
        error = errno;
    }
    return std::unexpected(error);
}

// Gives an unnamed sibling a fresh hidden name (a link cannot replace a name) and renames it over the
// target. A name given but not renamed is removed again.
SysResult<> put_in_place(Sibling& sibling, const std::string& target) {
    if (sibling.path.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(sibling.fd.get());
        int error = EEXIST;
        for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
            const std::string candidate = hidden_sibling_path(sibling);
            int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT) {
                // No /proc: linking the descriptor itself needs a capability, but may be allowed.
                linked = ::linkat(sibling.fd.get(), "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
            }
            error = linked == 0 ? 0 : errno;
            if (linked == 0) {
                sibling.path = candidate;
            }
        }
        if (error != 0) {
            return std::unexpected(error);
        }
    }
    if (::rename(sibling.path.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(sibling.path.c_str());
        return std::unexpected(error);
    }
    return {};
}

// Writes, trims, flushes and checks the sibling; nothing of it is visible under a name yet (or only
// under its hidden one).
std::expected<void, std::string> fill_sibling(Sibling& sibling, const FileFill& fill,
                                              const ReplaceRules& rules) {
    const int fd = sibling.fd.get();
    if (rules.size) {
        // A disk without room for all of it fails here, before anything is written. A look at the free
        // room rather than fallocate: ext4 converts every reserved (unwritten) extent again at writeback,
        // and a write that runs out of room later only loses this file.
        struct statvfs room {};
        if (::fstatvfs(fd, &room) == 0 &&
            static_cast<uint64_t>(room.f_bavail) * room.f_frsize < *rules.size) {
            return system_failure(ENOSPC);
        }
    }
    if (auto written = fill(fd); !written) {
        return written;
    }
    const off_t length = ::lseek(fd, 0, SEEK_CUR);
    if (length < 0) {
        return system_failure(errno);
    }
    if (rules.flush && ::fsync(fd) != 0) {
        return system_failure(errno);
    }
    if (rules.verify) {
        return rules.verify(fd, static_cast<uint64_t>(length));
    }
    return {};
}

// Writes the target where it is: only after room for all of it is reserved, so that a full disk leaves
// the old content whole; the old bytes past the new end are cut off last.
std::expected<void, std::string> write_in_place(const std::string& path, const DirectWrite& direct,
                                                const ReplaceRules& rules) {
    if (!direct.size) {
        return std::unexpected(std::string("无法预留写入空间"));
    }
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, rules.new_mode));
    if (!fd) {
        return system_failure(errno);
    }
    if (auto reserved = reserve_space(fd.get(), *direct.size); !reserved) {
        if (!existed) {
            ::unlink(path.c_str());
        }
        return system_failure(reserved.error());
    }
    auto written = direct.fill(fd.get());
    if (written) {
        const off_t length = ::lseek(fd.get(), 0, SEEK_CUR);
        if (length < 0 || ::ftruncate(fd.get(), length) != 0) {
            written = system_failure(errno);
        }
    }
    if (written && rules.flush && ::fsync(fd.get()) != 0) {
        written = system_failure(errno);
    }
    if (auto closed = fd.close(); !closed && written) {
        written = closed;
    }
    return written;
}

} // namespace

SysResult<> reserve_space(int fd, uint64_t size) {
    if (size == 0) {
        return {};
    }
    int error = 0;
    do {
        error = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
    } while (error == EINTR);
    if (error != EOPNOTSUPP && error != ENOSYS) {
        return error == 0 ? SysResult<>{} : std::unexpected(error);
    }
    // No fallocate here: what the file does not hold yet must be free.
    struct stat info {};
    struct statvfs room {};
    if (::fstat(fd, &info) != 0 || ::fstatvfs(fd, &room) != 0) {
        return std::unexpected(errno);
    }
    const auto held = static_cast<uint64_t>(info.st_blocks) * 512;
    const uint64_t needed = size > held ? size - held : 0;
    if (static_cast<uint64_t>(room.f_bavail) * room.f_frsize < needed) {
        return std::unexpected(ENOSPC);
    }
    return {};
}

std::expected<void, std::string> replace_file(const std::string& path, const FileFill& fill,
                                              const ReplaceRules& rules) {
    struct stat existing {};
    const bool keep_mode =
        rules.keep_mode && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // Why the sibling did not replace the target.
    std::string first;
    auto sibling = open_sibling(path, rules.new_mode);
    if (!sibling) {
        if (!refuses_new_files(sibling.error())) {
            return system_failure(sibling.error());
        }
        first = system_error_text(sibling.error());
    } else {
        if (keep_mode) {
            ::fchmod(sibling->fd.get(), existing.st_mode & 07777);
        }
        if (auto written = fill_sibling(*sibling, fill, rules); !written) {
            if (!sibling->path.empty()) {
                ::unlink(sibling->path.c_str());
            }
            return written;
        }
        auto placed = put_in_place(*sibling, path);
        if (placed) {
            if (rules.flush) {
                // The rename itself reaches the disk only with its folder.
                sync_folder(sibling->folder);
            }
            return sibling->fd.close();
        }
        // Closed first: an unnamed sibling holds its room on the disk until then.
        (void)sibling->fd.close();
        if (!refuses_new_files(placed.error())) {
            return system_failure(placed.error());
        }
        first = system_error_text(placed.error());
    }
    DirectWrite direct{fill, rules.size};
    if (rules.before_direct_write) {
        auto ready = rules.before_direct_write();
        if (!ready) {
            return std::unexpected(ready.error());
        }
        direct = std::move(*ready);
    }
    if (auto written = write_in_place(path, direct, rules); !written) {
        if (rules.explain_both) {
            return std::unexpected(rules.explain_both(first, written.error()));
        }
        return written;
    }
    return {};
}

} // namespace vistaloom
