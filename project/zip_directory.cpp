#include "project/zip_directory.h"

#include "project/zip_writer.h"

#include <cstring>

namespace vistaloom {

namespace {

uint16_t get16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
uint32_t get32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(get16(bytes, at)) | (static_cast<uint32_t>(get16(bytes, at + 2)) << 16);
}

} // namespace

std::optional<std::vector<ZipDirectoryEntry>> read_zip_directory(std::string_view archive) {
    constexpr size_t kEndRecord = 22;
    if (archive.size() < kEndRecord) {
        return std::nullopt;
    }
    // The end record sits at the end, behind a comment of at most 65,535 bytes.
    const size_t lowest = archive.size() > kEndRecord + 0xFFFF ? archive.size() - kEndRecord - 0xFFFF : 0;
    size_t end = std::string_view::npos;
    for (size_t at = archive.size() - kEndRecord + 1; at-- > lowest;) {
        if (get32(archive, at) == 0x06054b50 && at + kEndRecord + get16(archive, at + 20) == archive.size()) {
            if (end != std::string_view::npos) {
                // Two end records that both fit: which one counts is the general reader's call.
                return std::nullopt;
            }
            end = at;
        }
    }
    if (end == std::string_view::npos || get16(archive, end + 4) != 0 || get16(archive, end + 6) != 0) {
        return std::nullopt;
    }
    const uint16_t count = get16(archive, end + 10);
    const uint32_t directory_size = get32(archive, end + 12);
    const uint32_t directory_offset = get32(archive, end + 16);
    if (count == 0xFFFF || directory_offset == 0xFFFFFFFF ||
        uint64_t{directory_offset} + directory_size > end) {
        return std::nullopt; // ZIP64 or inconsistent: the general reader decides
    }
    std::vector<ZipDirectoryEntry> entries;
    entries.reserve(count);
    size_t at = directory_offset;
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > end || get32(archive, at) != 0x02014b50) {
            return std::nullopt;
        }
        ZipDirectoryEntry entry;
        entry.flags = get16(archive, at + 8);
        entry.method = get16(archive, at + 10);
        entry.crc = get32(archive, at + 16);
        entry.compressed_size = get32(archive, at + 20);
        entry.size = get32(archive, at + 24);
        const size_t name_length = get16(archive, at + 28);
        const size_t extra_length = get16(archive, at + 30);
        const size_t comment_length = get16(archive, at + 32);
        entry.local_header_offset = get32(archive, at + 42);
        if (at + 46 + name_length + extra_length + comment_length > end || entry.size == 0xFFFFFFFF ||
            entry.compressed_size == 0xFFFFFFFF || entry.local_header_offset == 0xFFFFFFFF) {
            return std::nullopt;
        }
        entry.name = archive.substr(at + 46, name_length);
        entries.push_back(entry);
        at += 46 + name_length + extra_length + comment_length;
    }
    return entries;
}

bool local_header_agrees(std::string_view archive, const ZipDirectoryEntry& entry) {
    const uint64_t header = entry.local_header_offset;
    if (header + 30 > archive.size() || get32(archive, header) != 0x04034b50) {
        return false;
    }
    const size_t name_length = get16(archive, header + 26);
    const uint64_t data = header + 30 + name_length + get16(archive, header + 28);
    if (data + entry.compressed_size > archive.size() || get16(archive, header + 8) != entry.method ||
        archive.substr(header + 30, name_length) != entry.name) {
        return false;
    }
    if ((entry.flags & 8) != 0) {
        return true; // checksum and sizes follow the data
    }
    return get32(archive, header + 14) == entry.crc && get32(archive, header + 18) == entry.compressed_size &&
           get32(archive, header + 22) == entry.size;
}

std::optional<std::expected<std::string_view, std::string>>
stored_entry_content(std::string_view archive, const ZipDirectoryEntry& entry, bool check_crc) {
    if (entry.method != 0 || (entry.flags & 1) != 0 || entry.compressed_size != entry.size) {
        return std::nullopt;
    }
    const uint64_t header = entry.local_header_offset;
    if (header + 30 > archive.size() || get32(archive, header) != 0x04034b50) {
        return std::nullopt;
    }
    const uint64_t data = header + 30 + get16(archive, header + 26) + get16(archive, header + 28);
    if (data + entry.size > archive.size()) {
        return std::nullopt;
    }
    const std::string_view content = archive.substr(data, entry.size);
    if (check_crc && crc32_update(0, content) != entry.crc) {
        return std::expected<std::string_view, std::string>(std::unexpected(std::string("CRC error")));
    }
    return std::expected<std::string_view, std::string>(content);
}

} // namespace vistaloom
