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

struct ZipDirectory {
    std::vector<ZipDirectoryEntry> entries;
    uint64_t offset = 0; ///< where the directory starts; every entry's data lies before it
};

/// The entries of a plain (not ZIP64, single-disk) archive whose directory fills exactly the room its
/// end record gives it; nothing for anything else, in which case callers use the general reader.
std::optional<ZipDirectory> read_zip_directory(std::string_view archive);

/// Why the directory and the local headers do not describe one archive, named after the ZIP reader's
/// error of the same meaning (its text is what the user sees).
enum class ArchiveFault {
    NotAnArchive, ///< a header is not where the directory says, or data runs into the directory
    Inconsistent, ///< a local header disagrees with its directory entry
    DuplicateName,
};

/// Checks every entry against its local header: where it lies, its name, its method and, unless the
/// local header says that a data descriptor follows the data, its checksum and sizes (ZIP64 sizes
/// included). Then that no name is used twice.
///
/// Writers that stream (Info-ZIP to a pipe, libarchive) set the descriptor flag and yet fill some of
/// those fields; every common reader takes the directory's values then, and so does this check.
std::optional<ArchiveFault> check_zip_directory(std::string_view archive, const ZipDirectory& directory);

/// The failure when an entry's bytes do not match its recorded checksum.
inline constexpr std::string_view kChecksumMismatchText = "项目文件已损坏: 内容与校验和不符";

/// The content of a stored, unencrypted entry as a view into `archive`, after checking it against the
/// local header and its CRC. Nothing when the entry is not of that kind (use the general reader);
/// the failure text when it is but its bytes are damaged.
std::optional<std::expected<std::string_view, std::string>>
stored_entry_content(std::string_view archive, const ZipDirectoryEntry& entry, bool check_crc = true);

} // namespace vistaloom
