#include "media/private_temp_dir.h"

#include "base/posix_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {

namespace {

bool is_usable_base(const char* value) {
    if (value == nullptr || value[0] != '/') {
        return false;
    }
    struct stat info {};
    return ::stat(value, &info) == 0 && S_ISDIR(info.st_mode);
}

std::expected<std::string, std::string> ensure_private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(system_error_text(errno));
    }
    // Opened without following a link, then checked and tightened through the same descriptor, so what
    // is checked is what is used.
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return std::unexpected("临时文件夹是符号链接，已拒绝使用: " + path);
        }
        if (error == ENOTDIR) {
            return std::unexpected("临时文件夹不是文件夹，已拒绝使用: " + path);
        }
        return std::unexpected(system_error_text(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return system_failure(errno);
    }
    if (info.st_uid != ::geteuid()) {
        return std::unexpected("临时文件夹属于其他用户，已拒绝使用: " + path);
    }
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return system_failure(errno);
    }
    return path;
}

} // namespace

TempDirBases temp_dir_bases_from_environment() {
    TempDirBases bases;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); is_usable_base(runtime)) {
        bases.runtime_dir = runtime;
    }
    const char* temp = std::getenv("TMPDIR");
    bases.temp_dir = is_usable_base(temp) ? temp : "/tmp";
    return bases;
}

std::expected<std::string, std::string> private_temp_dir(const TempDirBases& bases) {
    if (bases.runtime_dir) {
        return ensure_private_folder(*bases.runtime_dir + "/vistaloom-open");
    }
    // In the shared folder the name carries the user id, so another user's folder cannot take our name.
    return ensure_private_folder(bases.temp_dir + "/vistaloom-open-" + std::to_string(::geteuid()));
}

} // namespace vistaloom
