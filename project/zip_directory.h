#pragma once
// The central directory of an archive held in memory. Stored entries (which is how board files keep
// their pictures) can then be used where they lie: checked against their CRC and copied or encoded
// without going through a decompression buffer.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

struct ZipDirectoryEntry {
    std::string_view name;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t local_header_offset = 0;
};

/// The entries of a plain (not ZIP64, single-disk) archive; nothing for anything else, in which case
/// callers use the general reader.
std::optional<std::vector<ZipDirectoryEntry>> read_zip_directory(std::string_view archive);

/// Whether the entry's local header is where the directory says and agrees with it (name, method and,
/// unless they follow the data, checksum and sizes), and its data lies inside the archive.
bool local_header_agrees(std::string_view archive, const ZipDirectoryEntry& entry);

/// The content of a stored, unencrypted entry as a view into `archive`, after checking it against the
/// local header and its CRC. Nothing when the entry is not of that kind (use the general reader);
/// the failure text when it is but its bytes are damaged.
std::optional<std::expected<std::string_view, std::string>>
stored_entry_content(std::string_view archive, const ZipDirectoryEntry& entry, bool check_crc = true);

} // namespace vistaloom
