/*
 * Reads a ZIP archive held wholly in memory through its central directory, but only in the plain
 * case: one disk, no ZIP64 and exactly one end record. read_zip_directory parses the end record
 * and the directory into a ZipDirectory whose entry names are views into the archive, so the
 * archive's bytes must outlive it. check_zip_directory then compares each entry with its local
 * header and looks for repeated names. stored_entry_content hands back an uncompressed entry's
 * bytes in place. An empty optional from the directory reader means the archive is left to the
 * general reader rather than rejected.
 */
#include "project/zip_directory.h"

#include "project/zip_writer.h"

#include <cstring>
#include <unordered_set>
#include <utility>

namespace vistaloom {

namespace {

// Reads little-endian with no bounds check, so callers must keep `at + 1` inside `bytes`. For
// example, bytes 0x34 0x12 give 0x1234.
uint16_t get16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
// Takes the low half first: bytes 78 56 34 12 give 0x12345678.
uint32_t get32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(get16(bytes, at)) | (static_cast<uint32_t>(get16(bytes, at + 2)) << 16);
}

} // namespace

std::optional<ZipDirectory> read_zip_directory(std::string_view archive) {
    constexpr size_t kEndRecord = 22;
    if (archive.size() < kEndRecord) {
        return std::nullopt;
    }
    // The end record sits at the end, behind a comment of at most 65,535 bytes.
    const size_t lowest = archive.size() > kEndRecord + 0xFFFF ? archive.size() - kEndRecord - 0xFFFF : 0;
    size_t end = std::string_view::npos;
    // Scans every candidate from the last possible start (size − 22) down to `lowest`. A signature
    // counts only if the comment length at offset 20 reaches exactly to the end. A 100-byte
    // archive with no comment has its record at 78.
    for (size_t at = archive.size() - kEndRecord + 1; at-- > lowest;) {
        if (get32(archive, at) == 0x06054b50 && at + kEndRecord + get16(archive, at + 20) == archive.size()) {
            if (end != std::string_view::npos) {
                // Two end records that both fit: which one counts is the general reader's call.
                return std::nullopt;
            }
            end = at;
        }
    }
    // Nonzero disk numbers at offsets 4 and 6 mean a split archive, which is not read here.
    if (end == std::string_view::npos || get16(archive, end + 4) != 0 || get16(archive, end + 6) != 0) {
        return std::nullopt;
    }
    const uint16_t count = get16(archive, end + 10);
    const uint32_t directory_size = get32(archive, end + 12);
    const uint32_t directory_offset = get32(archive, end + 16);
    // The total at offset 10 must equal the count for this disk at offset 8, and the directory
    // must end at or before the end record.
    if (count == 0xFFFF || directory_offset == 0xFFFFFFFF || get16(archive, end + 8) != count ||
        uint64_t{directory_offset} + directory_size > end) {
        return std::nullopt; // ZIP64 or inconsistent: the general reader decides
    }
    ZipDirectory directory;
    directory.offset = directory_offset;
    directory.entries.reserve(count);
    size_t at = directory_offset;
    const size_t directory_end = size_t{directory_offset} + directory_size;
    // Each central record is 46 fixed bytes, followed by its name, extra field and comment.
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > directory_end || get32(archive, at) != 0x02014b50) {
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
        // A size or offset of 0xFFFFFFFF is the ZIP64 marker, whose real value sits in an extra
        // field that is not parsed here.
        if (at + 46 + name_length + extra_length + comment_length > directory_end ||
            entry.size == 0xFFFFFFFF || entry.compressed_size == 0xFFFFFFFF ||
            entry.local_header_offset == 0xFFFFFFFF) {
            return std::nullopt;
        }
        // The name is a view into `archive`, not a copy.
        entry.name = archive.substr(at + 46, name_length);
        directory.entries.push_back(entry);
        at += 46 + name_length + extra_length + comment_length;
    }
    // For example, two records of 46 + 10 bytes each must fill a 112-byte directory exactly.
    if (at != directory_end) {
        return std::nullopt; // more listed than counted, or room left over: not the directory we know
    }
    return directory;
}

namespace {

// The sizes a local header declares, from its ZIP64 field where the header points there; nothing when it
// points there and the field is missing. In a local header that field holds both sizes.
std::optional<std::pair<uint64_t, uint64_t>> local_sizes(std::string_view archive, uint64_t header) {
    // Local headers keep the compressed size at offset 18 and the size at offset 22.
    uint64_t compressed = get32(archive, header + 18);
    uint64_t size = get32(archive, header + 22);
    if (compressed != 0xFFFFFFFF && size != 0xFFFFFFFF) {
        return std::pair{compressed, size};
    }
    // Extra fields start after the 30-byte header and the name, whose length is at offset 26;
    // their total length is at offset 28.
    const uint64_t extra = header + 30 + get16(archive, header + 26);
    const uint64_t extra_end = extra + get16(archive, header + 28);
    // Each field is a 2-byte id and a 2-byte length; a field that overruns the area ends the
    // search.
    for (uint64_t at = extra; at + 4 <= extra_end;) {
        const uint16_t id = get16(archive, at);
        const uint16_t length = get16(archive, at + 2);
        if (at + 4 + length > extra_end) {
            break;
        }
        // Id 1 is the ZIP64 field. Only the sizes marked 0xFFFFFFFF are replaced: the size from
        // its first eight bytes and the compressed size from the next eight.
        if (id == 0x0001 && length >= 16) {
            const auto get64 = [&](uint64_t from) {
                return uint64_t{get32(archive, from)} | (uint64_t{get32(archive, from + 4)} << 32);
            };
            if (size == 0xFFFFFFFF) {
                size = get64(at + 4);
            }
            if (compressed == 0xFFFFFFFF) {
                compressed = get64(at + 12);
            }
            return std::pair{compressed, size};
        }
        at += 4 + length;
    }
    return std::nullopt;
}

std::optional<ArchiveFault> local_header_fault(std::string_view archive, const ZipDirectoryEntry& entry,
                                               uint64_t directory_offset) {
    const uint64_t header = entry.local_header_offset;
    // The local name length is not known yet, so the directory's name length gives a first bound:
    // the entry's data must end before the directory.
    if (header + 30 + entry.name.size() + entry.compressed_size > directory_offset ||
        get32(archive, header) != 0x04034b50) {
        return ArchiveFault::NotAnArchive;
    }
    const size_t name_length = get16(archive, header + 26);
    // The data follows the local name and extra field, whose lengths can differ from the
    // directory's.
    const uint64_t data = header + 30 + name_length + get16(archive, header + 28);
    if (data + entry.compressed_size > directory_offset) {
        return ArchiveFault::NotAnArchive;
    }
    // A readable header that disagrees with the directory on method or name is Inconsistent rather
    // than NotAnArchive.
    if (get16(archive, header + 8) != entry.method ||
        archive.substr(header + 30, name_length) != entry.name) {
        return ArchiveFault::Inconsistent;
    }
    // Bit 3 (value 8) of the flags at offset 6 marks a data descriptor.
    if ((get16(archive, header + 6) & 8) != 0) {
        return std::nullopt; // checksum and sizes follow the data; the directory has them
    }
    const auto sizes = local_sizes(archive, header);
    // The checksum at offset 14 and both sizes must match the directory, and this includes sizes
    // taken from the ZIP64 field.
    if (!sizes || get32(archive, header + 14) != entry.crc || sizes->first != entry.compressed_size ||
        sizes->second != entry.size) {
        return ArchiveFault::Inconsistent;
    }
    return std::nullopt;
}

} // namespace

// Every header is checked before any name, so a header fault is reported even when a duplicate
// name comes earlier in the directory.
std::optional<ArchiveFault> check_zip_directory(std::string_view archive, const ZipDirectory& directory) {
    for (const ZipDirectoryEntry& entry : directory.entries) {
        if (auto fault = local_header_fault(archive, entry, directory.offset)) {
            return fault;
        }
    }
    // Names compare byte for byte, so two names that differ only in case both pass.
    std::unordered_set<std::string_view> names;
    names.reserve(directory.entries.size());
    for (const ZipDirectoryEntry& entry : directory.entries) {
        if (!names.insert(entry.name).second) {
            return ArchiveFault::DuplicateName;
        }
    }
    return std::nullopt;
}

// Has three outcomes: empty when the entry cannot be served in place, an error text when its
// checksum is checked and differs, and otherwise the entry's bytes as a view into `archive`.
std::optional<std::expected<std::string_view, std::string>>
stored_entry_content(std::string_view archive, const ZipDirectoryEntry& entry, bool check_crc) {
    // Only method 0 (stored) is served, without encryption flag bit 0 and with equal sizes.
    if (entry.method != 0 || (entry.flags & 1) != 0 || entry.compressed_size != entry.size) {
        return std::nullopt;
    }
    const uint64_t header = entry.local_header_offset;
    // Bounds are checked against the whole archive rather than the directory offset, so the
    // returned slice never extends past the archive's end.
    if (header + 30 > archive.size() || get32(archive, header) != 0x04034b50) {
        return std::nullopt;
    }
    const uint64_t data = header + 30 + get16(archive, header + 26) + get16(archive, header + 28);
    if (data + entry.size > archive.size()) {
        return std::nullopt;
    }
    const std::string_view content = archive.substr(data, entry.size);
    // With `check_crc` false, the bytes are returned without being verified.
    if (check_crc && crc32_update(0, content) != entry.crc) {
        return std::expected<std::string_view, std::string>(
            std::unexpected(std::string(kChecksumMismatchText)));
    }
    return std::expected<std::string_view, std::string>(content);
}

} // namespace vistaloom
