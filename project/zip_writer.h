#pragma once
// A ZIP writer for board files: Deflate or Stored entries with a fixed date, Unix modes and no
// comment, streamed into a sink as they are added so that large pictures are written once.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

/// Where archive bytes go: memory or a file. `patch` rewrites bytes already written (the checksum of an
/// entry whose content was streamed).
class ZipSink {
public:
    virtual ~ZipSink() = default;
    virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
    virtual std::expected<void, std::string> patch(uint64_t offset, std::string_view bytes) = 0;
    virtual uint64_t offset() const = 0;
    /// Writes `bytes`, which are also found at `offset` in the open file `source`: a file sink copies
    /// them from there inside the kernel, without passing them through this process.
    virtual std::expected<void, std::string> copy_from(int source, uint64_t offset, std::string_view bytes) {
        (void)source;
        (void)offset;
        return write(bytes);
    }
};

/// Content that lies in an open file as well as in memory.
struct FileRange {
    int fd = -1;
    uint64_t offset = 0;
};

class StringSink final : public ZipSink {
public:
    std::expected<void, std::string> write(std::string_view bytes) override;
    std::expected<void, std::string> patch(uint64_t offset, std::string_view bytes) override;
    uint64_t offset() const override { return m_bytes.size(); }
    std::string& bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

/// Writes to an open file descriptor from its current start (offset 0).
class FdSink final : public ZipSink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    std::expected<void, std::string> write(std::string_view bytes) override;
    std::expected<void, std::string> patch(uint64_t offset, std::string_view bytes) override;
    uint64_t offset() const override { return m_offset; }
    std::expected<void, std::string> copy_from(int source, uint64_t offset, std::string_view bytes) override;

private:
    int m_fd;
    uint64_t m_offset = 0;
};

class ZipWriter {
public:
    explicit ZipWriter(ZipSink& sink) : m_sink(sink) {}

    std::expected<void, std::string> add_deflated(std::string_view name, std::string_view data, int level);
    std::expected<void, std::string> add_directory(std::string_view name);
    std::expected<void, std::string> add_stored(std::string_view name, std::string_view data);
    /// A stored entry whose checksum is already known (content taken over from another archive, where
    /// it was just checked).
    std::expected<void, std::string> add_stored(std::string_view name, std::string_view data, uint32_t crc,
                                                std::optional<FileRange> source = std::nullopt);
    /// A stored entry of `size` bytes whose content arrives in pieces through `next` (called until it
    /// has delivered `size` bytes); the checksum is computed on the way and patched in afterwards.
    template <typename Producer>
    std::expected<void, std::string> add_stored_streamed(std::string_view name, uint64_t size,
                                                         Producer&& next);
    /// Writes the central directory; nothing may be added afterwards.
    std::expected<void, std::string> finish();

private:
    struct Entry {
        std::string name;
        uint16_t method;
        uint32_t crc;
        uint64_t compressed_size;
        uint64_t size;
        uint64_t header_offset;
        uint32_t external_attributes;
    };
    std::expected<void, std::string> write_local_header(const Entry& entry);
    std::expected<size_t, std::string> begin_entry(std::string_view name, uint16_t method, uint32_t crc,
                                                   uint64_t compressed, uint64_t size, uint32_t attributes);
    std::expected<void, std::string> patch_crc(const Entry& entry);

    ZipSink& m_sink;
    std::vector<Entry> m_entries;
};

uint32_t crc32_update(uint32_t crc, std::string_view data);

template <typename Producer>
std::expected<void, std::string> ZipWriter::add_stored_streamed(std::string_view name, uint64_t size,
                                                                Producer&& next) {
    auto index = begin_entry(name, 0, 0, size, size, 0100644u << 16);
    if (!index) {
        return std::unexpected(index.error());
    }
    uint32_t crc = 0;
    uint64_t written = 0;
    while (written < size) {
        auto piece = next();
        if (!piece) {
            return std::unexpected(piece.error());
        }
        if (piece->empty()) {
            return std::unexpected(std::string("资源内容比声明的短"));
        }
        crc = crc32_update(crc, *piece);
        if (auto ok = m_sink.write(*piece); !ok) {
            return ok;
        }
        written += piece->size();
    }
    if (written != size) {
        return std::unexpected(std::string("资源内容比声明的长"));
    }
    m_entries[*index].crc = crc;
    return patch_crc(m_entries[*index]);
}

} // namespace vistaloom
