#include "media/file_writes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {

std::string system_error_text(int error) {
    return std::strerror(error);
}

namespace {

using Fill = std::function<Status(int fd)>;

std::unexpected<std::string> failed(int error) {
    return std::unexpected(system_error_text(error));
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), size_t{1} << 30));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Where the bytes finally go: a symbolic link the user chose is followed, so the link itself stays.
std::string target_of(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

struct FolderAndName {
    std::string folder;
    std::string name;
};

FolderAndName split(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string random_suffix() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(8, '0');
    for (char& c : suffix) {
        c = digits[random() % digits.size()];
    }
    return suffix;
}

void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Flushes (when asked) and closes one written file, keeping the first failure.
Status finish(int fd, Status status, Durability durability) {
    if (status && durability == Durability::Flushed && ::fsync(fd) != 0) {
        status = failed(errno);
    }
    if (::close(fd) != 0 && status) {
        status = failed(errno);
    }
    return status;
}

Status write_in_place(const std::string& target, const Fill& fill, Durability durability, mode_t mode) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return failed(errno);
    }
    return finish(fd, fill(fd), durability);
}

Status replace_with(const std::string& path, const Fill& fill, Durability durability, mode_t new_mode) {
    const std::string target = target_of(path);
    const auto [folder, name] = split(target);
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = folder + "/." + name + "." + random_suffix() + ".part";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_mode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        // No sibling possible (a folder only the file itself may be written in, a name with no room
        // for the suffix): write the target where it is.
        return write_in_place(target, fill, durability, new_mode);
    }
    if (replacing) {
        ::fchmod(fd, existing.st_mode & 07777);
    }
    if (auto written = finish(fd, fill(fd), durability); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        if (error == EISDIR) {
            return failed(error);
        }
        return write_in_place(target, fill, durability, new_mode);
    }
    if (durability == Durability::Flushed) {
        // The rename reaches the disk only with its folder.
        sync_folder(folder);
    }
    return {};
}

Status copy_by_reading(int from, int to) {
    std::string buffer(size_t{1} << 20, '\0');
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(errno);
        }
        if (n == 0) {
            return {};
        }
        if (auto written = write_all(to, std::string_view(buffer.data(), static_cast<size_t>(n))); !written) {
            return written;
        }
        offset += n;
    }
}

// The kernel copies between the files without the bytes passing through this process where the file
// systems allow it.
Status copy_contents(int from, int to) {
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &offset, to, nullptr, size_t{1} << 30, 0);
        if (n > 0) {
            continue;
        }
        if (n == 0) {
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        if (offset == 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
            return copy_by_reading(from, to);
        }
        return failed(errno);
    }
}

} // namespace

Status write_file_replacing(const std::string& path, std::string_view bytes, Durability durability) {
    return replace_with(
        path, [bytes](int fd) { return write_all(fd, bytes); }, durability, 0666);
}

Status copy_file_replacing(const std::string& source, const std::string& destination) {
    // Non-blocking, so a named pipe given as the source cannot hold the command forever.
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (from < 0) {
        return failed(errno);
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{from};
    struct stat info {};
    if (::fstat(from, &info) != 0) {
        return failed(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return failed(EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(std::string("不是普通文件，无法复制"));
    }
    struct stat chosen {};
    if (::stat(destination.c_str(), &chosen) == 0 && chosen.st_dev == info.st_dev &&
        chosen.st_ino == info.st_ino) {
        return {}; // the file is already there
    }
    return replace_with(
        destination, [from](int to) { return copy_contents(from, to); }, Durability::Flushed,
        info.st_mode & 0777);
}

} // namespace vistaloom
