#include "shell/pictures/staging_area.h"

#include "base/posix_file.h"
#include "project/zip_writer.h"
#include "shell/pictures/random_token.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {

namespace {

constexpr std::string_view kFolderPrefix = "vistaloom-staging-";
constexpr size_t kRefBytes = 16;
constexpr size_t kWriteBuffer = size_t{1} << 20;

// Staged content that lives in an unnamed file of the staging folder, mapped for reading.
struct StagedFile final : StagedBytes {
    ~StagedFile() override {
        if (!bytes.empty()) {
            ::munmap(const_cast<char*>(bytes.data()), bytes.size());
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A file in the folder open at `folder_fd` that no path leads to.
int open_unnamed_file(int folder_fd) {
    const int fd = ::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    // File systems without unnamed files: a random name, removed as soon as the file is open.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name = "upload-" + random_hex(8);
        const int named =
            ::openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (named >= 0) {
            ::unlinkat(folder_fd, name.c_str(), 0);
            return named;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Folders of earlier runs that ended without removing theirs (killed, crashed). Their files had no
// names, so such a folder is empty; it goes once the process named in it is gone. A folder that is not
// empty, or not ours, cannot be removed this way and stays.
void remove_folders_of_ended_runs(const std::string& base) {
    DIR* dir = ::opendir(base.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(kFolderPrefix)) {
            continue;
        }
        name.remove_prefix(kFolderPrefix.size());
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end == name.data() || *end != '-' || pid <= 0 || pid == ::getpid()) {
            continue;
        }
        // ESRCH: no such process. Anything else (it runs, or it is another user's) keeps the folder.
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR);
        }
    }
    ::closedir(dir);
}

StagingRefusal write_refusal(int error) {
    if (error == ENOSPC || error == EDQUOT) {
        return {507, "暂存空间不足: " + system_error_text(error)};
    }
    return {500, "无法暂存资源: " + system_error_text(error)};
}

} // namespace

std::expected<std::unique_ptr<StagingArea>, std::string> StagingArea::create(const TempDirBases& bases,
                                                                             StagingLimits limits) {
    const std::string base = bases.runtime_dir ? *bases.runtime_dir : bases.temp_dir;
    remove_folders_of_ended_runs(base);
    // A new folder under a name nobody could foresee, created 0700 or not at all. The process id in it
    // tells later runs whether the folder's run is over.
    std::string folder = base + "/" + std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        return std::unexpected("无法创建暂存文件夹: " + system_error_text(errno));
    }
    // Checked through the descriptor every file is then made through, so what is checked is what is used.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        const std::string reason = fd < 0 ? system_error_text(errno) : "不是当前用户的私有文件夹";
        if (fd >= 0) {
            ::close(fd);
        }
        return std::unexpected("暂存文件夹不可用，已拒绝使用: " + folder + " (" + reason + ")");
    }
    return std::unique_ptr<StagingArea>(new StagingArea(std::move(folder), fd, limits));
}

StagingArea::StagingArea(std::string folder, int folder_fd, StagingLimits limits)
    : m_folder(std::move(folder)), m_folder_fd(folder_fd), m_limits(limits) {}

StagingArea::~StagingArea() {
    m_staged.clear();
    // Uploads leave no names behind; anything else found in our own folder is removed with it.
    if (const int copy = ::dup(m_folder_fd); copy >= 0) {
        if (DIR* dir = ::fdopendir(copy)) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") {
                    ::unlinkat(m_folder_fd, entry->d_name, 0);
                }
            }
            ::closedir(dir);
        } else {
            ::close(copy);
        }
    }
    ::close(m_folder_fd);
    ::rmdir(m_folder.c_str());
}

bool StagingArea::reserve(uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    if (bytes > m_limits.total_bytes - std::min(m_used, m_limits.total_bytes)) {
        return false;
    }
    m_used += bytes;
    return true;
}

void StagingArea::release(uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_used -= std::min(bytes, m_used);
}

std::expected<std::unique_ptr<StagingArea::Upload>, StagingRefusal>
StagingArea::begin(std::optional<uint64_t> declared_size, std::string mime_type) {
    if (declared_size && *declared_size > m_limits.upload_bytes) {
        return std::unexpected(StagingRefusal{413, std::string(kUploadTooLargeText)});
    }
    // A declared size is reserved whole at once, so that uploads side by side cannot pass the cap together.
    const uint64_t reserved = declared_size.value_or(0);
    if (!reserve(reserved)) {
        return std::unexpected(StagingRefusal{507, std::string(kStagingFullText)});
    }
    const int fd = open_unnamed_file(m_folder_fd);
    if (fd < 0) {
        const int error = errno;
        release(reserved);
        return std::unexpected(write_refusal(error));
    }
    std::unique_ptr<Upload> upload(new Upload(*this, fd, declared_size, std::move(mime_type)));
    upload->m_reserved = reserved;
    return upload;
}

StagingArea::Upload::Upload(StagingArea& area, int fd, std::optional<uint64_t> declared_size,
                            std::string mime_type)
    : m_area(area), m_fd(fd), m_declared_size(declared_size), m_mime_type(std::move(mime_type)) {}

StagingArea::Upload::~Upload() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_area.release(m_reserved);
}

std::expected<void, StagingRefusal> StagingArea::Upload::append(std::string_view bytes) {
    if (m_fd < 0) {
        return std::unexpected(StagingRefusal{500, "上传已中止"});
    }
    const uint64_t received = m_received + bytes.size();
    if (received > m_area.m_limits.upload_bytes) {
        return std::unexpected(StagingRefusal{413, std::string(kUploadTooLargeText)});
    }
    if (received > m_reserved) {
        if (!m_area.reserve(received - m_reserved)) {
            return std::unexpected(StagingRefusal{507, std::string(kStagingFullText)});
        }
        m_reserved = received;
    }
    m_crc = crc32_update(m_crc, bytes);
    m_received = received;
    while (!bytes.empty()) {
        if (m_buffer.capacity() < kWriteBuffer) {
            m_buffer.reserve(kWriteBuffer);
        }
        const size_t taken = std::min(bytes.size(), kWriteBuffer - m_buffer.size());
        m_buffer.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (m_buffer.size() == kWriteBuffer) {
            if (auto flushed = flush(); !flushed) {
                return flushed;
            }
        }
    }
    return {};
}

std::expected<void, StagingRefusal> StagingArea::Upload::flush() {
    if (auto written = write_all(m_fd, m_buffer); !written) {
        return std::unexpected(write_refusal(written.error()));
    }
    m_buffer.clear();
    return {};
}

std::expected<StagingArea::Staged, StagingRefusal> StagingArea::commit(std::unique_ptr<Upload> upload) {
    if (auto flushed = upload->flush(); !flushed) {
        return std::unexpected(flushed.error());
    }
    if (upload->m_declared_size && *upload->m_declared_size != upload->m_received) {
        return std::unexpected(StagingRefusal{400, "上传的内容不完整"});
    }
    auto content = std::make_shared<StagedFile>();
    const uint64_t size = upload->m_received;
    if (size > 0) {
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, upload->m_fd, 0);
        if (data == MAP_FAILED) {
            return std::unexpected(StagingRefusal{500, "无法暂存资源: " + system_error_text(errno)});
        }
        content->bytes = std::string_view(static_cast<const char*>(data), size);
    }
    content->fd = std::exchange(upload->m_fd, -1);
    content->mime_type = std::move(upload->m_mime_type);
    if (upload->m_crc_known) {
        content->crc = upload->m_crc;
    }

    Staged staged{random_hex(kRefBytes), size};
    std::lock_guard lock(m_mutex);
    while (m_staged.contains(staged.ref)) {
        staged.ref = random_hex(kRefBytes);
    }
    m_staged.emplace(staged.ref, std::move(content));
    // What was reserved past the real size goes back; the size itself now counts as staged content.
    m_used -= std::min(upload->m_reserved - size, m_used);
    upload->m_reserved = 0;
    return staged;
}

std::expected<StagingArea::Staged, StagingRefusal> StagingArea::stage_file(int source, uint64_t size,
                                                                           std::string mime_type) {
    auto upload = begin(size, std::move(mime_type));
    if (!upload) {
        return std::unexpected(upload.error());
    }
    Upload& into = **upload;
    into.m_crc_known = false;
    uint64_t offset = 0;
    const KernelCopy copied = copy_in_kernel(source, offset, into.m_fd, size);
    if (offset < size && copied.error != 0) {
        // File systems that cannot copy between each other (or kernels without the call): read and write.
        std::string buffer(static_cast<size_t>(std::min<uint64_t>(size - offset, kWriteBuffer)), '\0');
        while (offset < size) {
            const auto count = static_cast<size_t>(std::min<uint64_t>(size - offset, buffer.size()));
            auto read = pread_full(source, buffer.data(), count, offset);
            if (!read) {
                return std::unexpected(
                    StagingRefusal{500, "读取文件失败: " + system_error_text(read.error())});
            }
            if (*read == 0) {
                break;
            }
            if (auto written = write_all(into.m_fd, std::string_view(buffer.data(), *read)); !written) {
                return std::unexpected(write_refusal(written.error()));
            }
            offset += *read;
        }
    }
    if (offset != size) {
        return std::unexpected(StagingRefusal{409, "文件在读取时变短了"});
    }
    into.m_received = size;
    return commit(std::move(*upload));
}

std::shared_ptr<const StagedBytes> StagingArea::find(std::string_view ref) const {
    std::lock_guard lock(m_mutex);
    auto found = m_staged.find(ref);
    return found != m_staged.end() ? found->second : nullptr;
}

bool StagingArea::remove(std::string_view ref) {
    std::lock_guard lock(m_mutex);
    auto found = m_staged.find(ref);
    if (found == m_staged.end()) {
        return false;
    }
    m_used -= std::min<uint64_t>(found->second->bytes.size(), m_used);
    m_staged.erase(found);
    return true;
}

} // namespace vistaloom
