#pragma once

#include "base/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {

/// A whole file mapped for reading: board files are read from the page cache where they lie instead of
/// being copied into fresh memory first. The file stays open, so that its content can also be copied
/// from it inside the kernel.
class MappedFile {
public:
    /// `prefault` maps every page at once: cheaper than faulting them in one by one when all of them
    /// are read, a waste when most are copied inside the kernel instead.
    explicit MappedFile(const std::string& path, bool prefault = true) {
        m_fd = OwnedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!m_fd) {
            m_missing = errno == ENOENT;
            m_error = system_error_text(errno);
            return;
        }
        const int fd = m_fd.get();
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            m_error = system_error_text(errno);
        } else if (info.st_size > 0) {
            void* data = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ,
                                prefault ? MAP_PRIVATE | MAP_POPULATE : MAP_PRIVATE, fd, 0);
            if (data == MAP_FAILED) {
                m_error = system_error_text(errno);
            } else {
                m_data = static_cast<const char*>(data);
                m_size = static_cast<size_t>(info.st_size);
            }
        }
    }
    ~MappedFile() {
        if (m_data != nullptr) {
            ::munmap(const_cast<char*>(m_data), m_size);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return m_error.empty(); }
    /// True when there is no file at the path (as opposed to one that could not be read).
    bool missing() const { return m_missing; }
    const std::string& error() const { return m_error; }
    std::string_view bytes() const { return {m_data, m_size}; }
    /// The open file; -1 when it could not be opened.
    int fd() const { return m_fd.get(); }

private:
    OwnedFd m_fd;
    const char* m_data = nullptr;
    size_t m_size = 0;
    bool m_missing = false;
    std::string m_error;
};

} // namespace vistaloom
