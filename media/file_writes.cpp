#include "media/file_writes.h"

#include "base/posix_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace vistaloom {

namespace {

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

// A file the user chose stays whole until its successor is complete and keeps its permissions; a failed
// write of the sibling is the answer, as writing in place would then most likely fail too and take the
// old file with it. `size` is what `fill` writes, reserved before the first byte.
Status replace_with(const std::string& path, const FileFill& fill, uint64_t size, Durability durability,
                    mode_t new_mode) {
    ReplaceRules rules;
    rules.flush = durability == Durability::Flushed;
    rules.new_mode = new_mode;
    rules.size = size;
    return replace_file(target_of(path), fill, rules);
}

Status write_bytes(int fd, std::string_view bytes) {
    if (auto written = write_all(fd, bytes); !written) {
        return system_failure(written.error());
    }
    return {};
}

Status copy_by_reading(int from, int to) {
    std::string buffer(size_t{1} << 20, '\0');
    uint64_t offset = 0;
    for (;;) {
        const auto n = pread_full(from, buffer.data(), buffer.size(), offset);
        if (!n) {
            return system_failure(n.error());
        }
        if (*n == 0) {
            return {};
        }
        if (auto written = write_bytes(to, std::string_view(buffer.data(), *n)); !written) {
            return written;
        }
        offset += *n;
    }
}

// The kernel copies between the files without the bytes passing through this process where the file
// systems allow it.
Status copy_contents(int from, int to) {
    uint64_t offset = 0;
    const KernelCopy copied = copy_in_kernel(from, offset, to, UINT64_MAX);
    if (copied.error == 0) {
        return {};
    }
    const int error = copied.error;
    if (offset == 0 &&
        (error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EPERM)) {
        return copy_by_reading(from, to);
    }
    return system_failure(error);
}

} // namespace

Status write_file_replacing(const std::string& path, std::string_view bytes, Durability durability) {
    return replace_with(
        path, [bytes](int fd) { return write_bytes(fd, bytes); }, bytes.size(), durability, 0666);
}

Status copy_file_replacing(const std::string& source, const std::string& destination) {
    // Non-blocking, so a named pipe given as the source cannot hold the command forever.
    const OwnedFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!from) {
        return system_failure(errno);
    }
    struct stat info {};
    if (::fstat(from.get(), &info) != 0) {
        return system_failure(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return system_failure(EISDIR);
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
        destination, [fd = from.get()](int to) { return copy_contents(fd, to); },
        static_cast<uint64_t>(info.st_size), Durability::Flushed, info.st_mode & 0777);
}

} // namespace vistaloom
