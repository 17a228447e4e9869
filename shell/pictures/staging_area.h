#pragma once
// Content the page uploads ahead of a save, kept until a save has stored it in a board file.
//
// A save used to carry every new picture inside its request as a base64 data URL, through a bridge
// that moves a few tens of MB/s. Uploaded over the loopback socket instead, the raw bytes arrive many
// times faster; the save names them by reference and copies them into the ZIP inside the kernel.
//
// Where the bytes live: one folder per run, made with mode 0700 in the user's runtime folder (else the
// temporary folder) under a random name and checked through the descriptor it is used by. Each upload is
// a file in it that has no name (O_TMPFILE, or a random name unlinked at once where the file system
// lacks that): nothing in a request ever names a file, nobody can open one by path, and a crash leaves
// nothing behind but the empty folder, which a later run removes. The folder is removed when the area
// goes.

#include "base/staged_bytes.h"
#include "media/private_temp_dir.h"
#include "project/container.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vistaloom {

struct StagingLimits {
    /// One upload: what a board may hold of one asset.
    uint64_t upload_bytes = kMaxAssetBytes;
    /// Everything staged at once, with what uploads under way have announced.
    uint64_t total_bytes = uint64_t{1} << 30;
};

/// Why an upload is not taken: the HTTP status to answer and the text for the page.
struct StagingRefusal {
    unsigned int status = 500;
    std::string text;
};

inline constexpr std::string_view kUploadTooLargeText = "单个资源超过 128 MB 上限";
inline constexpr std::string_view kStagingFullText = "暂存的资源合计超过 1 GB 上限，请先保存再添加";

class StagingArea {
public:
    /// Makes this run's folder under `bases`. Fails with a text naming the folder when it cannot be
    /// made or is not ours alone.
    static std::expected<std::unique_ptr<StagingArea>, std::string> create(const TempDirBases& bases,
                                                                           StagingLimits limits = {});
    /// Removes the folder. Content still held elsewhere (a save under way) stays readable until it is
    /// let go. Every upload must have ended before.
    ~StagingArea();
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;

    const std::string& folder() const { return m_folder; }

    /// One upload under way: its bytes go to disk as they arrive, never held whole in memory.
    class Upload {
    public:
        /// Gives back what it reserved and drops its file, unless it was committed.
        ~Upload();
        Upload(const Upload&) = delete;
        Upload& operator=(const Upload&) = delete;
        /// Adds the next piece of the body. Fails once the body passes a limit or the disk is full;
        /// the upload is then of no further use.
        std::expected<void, StagingRefusal> append(std::string_view bytes);

    private:
        friend class StagingArea;
        Upload(StagingArea& area, int fd, std::optional<uint64_t> declared_size, std::string mime_type);
        std::expected<void, StagingRefusal> flush();

        StagingArea& m_area;
        int m_fd;
        std::optional<uint64_t> m_declared_size;
        std::string m_mime_type;
        uint64_t m_reserved = 0;
        uint64_t m_received = 0;
        uint32_t m_crc = 0;
        /// False for a copied file, whose checksum a save works out when it needs it.
        bool m_crc_known = true;
        std::string m_buffer; // gathers the server's small pieces into fewer writes
    };

    /// Starts an upload of `declared_size` bytes (nothing when sent in chunks) of type `mime_type`.
    /// Refused at once when the declared size passes a limit.
    std::expected<std::unique_ptr<Upload>, StagingRefusal> begin(std::optional<uint64_t> declared_size,
                                                                 std::string mime_type);

    struct Staged {
        std::string ref; ///< 32 random hex digits
        uint64_t size = 0;
    };
    /// Keeps a complete upload under a new random reference.
    std::expected<Staged, StagingRefusal> commit(std::unique_ptr<Upload> upload);

    /// Stages a copy of the `size` bytes of the file open at `source` (copied inside the kernel where the
    /// file systems allow it), under the same limits as an upload.
    std::expected<Staged, StagingRefusal> stage_file(int source, uint64_t size, std::string mime_type);

    /// The content staged under `ref`; null when there is none. Safe on any thread.
    std::shared_ptr<const StagedBytes> find(std::string_view ref) const;
    /// Withdraws `ref`; false when there was nothing under it.
    bool remove(std::string_view ref);

private:
    StagingArea(std::string folder, int folder_fd, StagingLimits limits);
    bool reserve(uint64_t bytes);
    void release(uint64_t bytes);

    std::string m_folder;
    int m_folder_fd;
    StagingLimits m_limits;
    mutable std::mutex m_mutex;
    uint64_t m_used = 0; // staged content plus what uploads under way reserved
    std::map<std::string, std::shared_ptr<const StagedBytes>, std::less<>> m_staged;
};

} // namespace vistaloom
