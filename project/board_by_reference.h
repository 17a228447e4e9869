#pragma once
// Opening a board "by reference": the page receives the snapshot without the content of its assets and
// fetches each asset's bytes when it needs them. Opening then reads the archive's directory and
// project.json only, however many megabytes of pictures the file holds; the file stays open so that
// its assets can be read later, one at a time.

#include "project/mapped_file.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vistaloom {

/// Where one asset's content is found: an entry of the board file, read when it is asked for, or bytes
/// held in memory (the assets of plain JSON boards, which lie inline, and of archives that only the
/// general ZIP reader understands).
struct AssetSource {
    std::string mime_type;
    std::string entry_name;
    uint16_t method = 0; ///< 0 stored, 8 deflated
    uint64_t data_offset = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    std::shared_ptr<const std::string> held;
};

/// A board file opened by reference: the assets it holds, by asset id. The file stays open, so a save
/// that renames a new file over its path does not change what it answers. Safe to use from any thread.
class BoardFile {
public:
    explicit BoardFile(std::unique_ptr<MappedFile> file) : m_file(std::move(file)) {}

    /// Nothing for an id the board does not hold content for.
    const AssetSource* find(std::string_view id) const;

    /// The asset's bytes exactly as the page would have received them inline: inflated when the entry is
    /// deflated and checked against the entry's recorded checksum. Damaged content (or a file cut short
    /// in place since it was opened) fails with a short text, never with other bytes.
    std::expected<std::shared_ptr<const std::string>, std::string> content(const AssetSource& source) const;

    std::map<std::string, AssetSource, std::less<>>& sources() { return m_sources; }

private:
    std::unique_ptr<MappedFile> m_file;
    std::map<std::string, AssetSource, std::less<>> m_sources;
};

struct BoardByReference {
    /// The snapshot as the ordinary open gives it (keys in ascending order, shape checked), except that
    /// asset records whose content `board` holds carry neither `dataUrl` nor `file`.
    std::string snapshot_json;
    std::shared_ptr<BoardFile> board;
};

/// Opens the board file at `path` by reference with the texts of the ordinary open: a .vistaloom file
/// (unless `check_extension` is false, for a file chosen in a dialog) of at most 500 MB. What can be
/// checked without reading asset content is checked now (entry names, sizes, limits); each asset's
/// checksum is checked when it is read.
std::expected<BoardByReference, std::string> open_board_by_reference(const std::string& path,
                                                                     bool check_extension);

} // namespace vistaloom
