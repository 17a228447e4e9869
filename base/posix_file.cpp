#include "base/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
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

struct Sibling {
    std::string path;
    std::string folder;
    OwnedFd fd;
};

// The sibling at the path the caller named, created or truncated.
std::expected<Sibling, std::string> open_named_sibling(const std::expected<std::string, std::string>& named,
                                                       mode_t mode) {
    if (!named) {
        return std::unexpected(named.error());
    }
    Sibling sibling{*named, std::filesystem::path(*named).parent_path().string(), {}};
    sibling.fd = OwnedFd(::open(sibling.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!sibling.fd) {
        const int error = errno;
        ::unlink(sibling.path.c_str()); // a leftover that cannot be written is in the way of the next write
        return system_failure(error);
    }
    return sibling;
}

// A hidden sibling under a name no one else has: created exclusively, a few names tried.
std::expected<Sibling, std::string> open_hidden_sibling(const std::string& path, mode_t mode) {
    const size_t slash = path.rfind('/');
    Sibling sibling;
    std::string name = path;
    if (slash == std::string::npos) {
        sibling.folder = ".";
    } else {
        sibling.folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
        sibling.path = sibling.folder + "/." + name + "." + random_suffix() + ".part";
        sibling.fd = OwnedFd(::open(sibling.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (sibling.fd) {
            return sibling;
        }
        error = errno;
    }
    return system_failure(error);
}

std::expected<void, std::string> write_in_place(const std::string& path, const FileFill& fill,
                                                const ReplaceRules& rules) {
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, rules.new_mode));
    if (!fd) {
        return system_failure(errno);
    }
    return fill_and_close(std::move(fd), fill, rules.flush);
}

} // namespace

std::expected<void, std::string> replace_file(const std::string& path, const FileFill& fill,
                                              const ReplaceRules& rules) {
    struct stat existing {};
    const bool keep_mode =
        rules.keep_mode && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    auto sibling = rules.sibling == ReplaceRules::Sibling::Named
                       ? open_named_sibling(rules.named_sibling, rules.new_mode)
                       : open_hidden_sibling(path, rules.new_mode);
    // Why the sibling did not replace the target.
    std::string first;
    if (!sibling) {
        first = sibling.error();
    } else {
        if (keep_mode) {
            ::fchmod(sibling->fd.get(), existing.st_mode & 07777);
        }
        if (auto written = fill_and_close(std::move(sibling->fd), fill, rules.flush); !written) {
            ::unlink(sibling->path.c_str());
            if (!rules.direct_after_failed_write) {
                return written;
            }
            first = written.error();
        } else if (::rename(sibling->path.c_str(), path.c_str()) != 0) {
            first = system_error_text(errno);
            ::unlink(sibling->path.c_str());
        } else {
            if (rules.flush) {
                // The rename itself reaches the disk only with its folder.
                sync_folder(sibling->folder);
            }
            return {};
        }
    }
    if (rules.before_direct_write) {
        if (auto ready = rules.before_direct_write(); !ready) {
            return ready;
        }
    }
    if (auto direct = write_in_place(path, fill, rules); !direct) {
        if (rules.explain_both) {
            return std::unexpected(rules.explain_both(first, direct.error()));
        }
        return direct;
    }
    return {};
}

} // namespace vistaloom
