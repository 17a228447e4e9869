#pragma once
// The .vistaloom file: a ZIP with manifest.json, project.json and one stored entry per embedded asset,
// or (read only) a plain JSON snapshot. The page sends assets inline as data URLs or as references to
// content it staged beforehand, and receives them inline; these routines turn that into container bytes
// and back.

#include "base/posix_file.h"
#include "base/staged_bytes.h"
#include "base/string_resolver.h"
#include "project/mapped_file.h"
#include "project/zip_writer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace vistaloom {

inline constexpr uint64_t kMaxAssetBytes = uint64_t{128} << 20;
inline constexpr uint64_t kMaxBoardAssetBytes = uint64_t{384} << 20;
inline constexpr uint64_t kMaxProjectFileBytes = uint64_t{500} << 20;

/// A board snapshot as JSON text, keys in ascending order at every depth, assets inline as data URLs:
/// ready to be spliced into an answer to the page without another pass.
struct SnapshotText {
    std::string json;
};

struct PackLimits {
    uint64_t asset_bytes = kMaxAssetBytes;
    uint64_t board_asset_bytes = kMaxBoardAssetBytes;
};

/// The failure when an asset record names staged content that is no longer there.
inline constexpr std::string_view kStagedContentGoneText = "暂存的资源已不存在，请重新保存";

/// Streams the container for `snapshot` into `sink`. `previous` is the complete content of the file
/// being replaced (a container or a plain JSON board), whose asset content is taken over for assets
/// the snapshot sends without `dataUrl`. `saved_at` is seconds since 1970. `resolve` turns markers of
/// strings lifted out of the request back into their text. An asset record without a data URL but with
/// `"staged": "<ref>"` takes the content `staged` finds for that reference, stored exactly as the same
/// bytes sent inline would be; a reference it does not find fails with kStagedContentGoneText.
std::expected<void, std::string> pack_project(ZipSink& sink, simdjson::dom::element snapshot,
                                              std::optional<std::string_view> previous, int64_t saved_at,
                                              PackLimits limits = {}, const StringResolver& resolve = {},
                                              const StagedLookup& staged = {});

/// The container bytes for `snapshot` (see pack_project), stamped with the current time.
std::expected<std::string, std::string> pack_project_zip(simdjson::dom::element snapshot,
                                                         std::optional<std::string_view> previous);

/// Whether an asset record may name this entry: under "assets/" and never climbing out of it.
bool is_asset_path(std::string_view file);
/// Whether `bytes` are read as a container (a ZIP signature) rather than as a plain JSON board.
bool looks_like_container(std::string_view bytes);

/// The snapshot of a container or plain JSON board file, assets inline again. The shape is not checked
/// here; read_project_snapshot does that.
std::expected<SnapshotText, std::string> decode_project_file(std::string_view bytes);

/// Appends the snapshot of the board file at `path` (a .vistaloom file of at most 500 MB, shape
/// checked) to `out`, which is left as it was on failure. The answer to the page is built around it
/// without another copy.
std::expected<void, std::string> append_project_snapshot(const std::string& path, std::string& out);
/// The same without the extension check (a file the user chose in a dialog).
std::expected<void, std::string> append_board_file(const std::string& path, std::string& out);

/// Reads `path` (a .vistaloom file of at most 500 MB), decodes it and checks its shape.
std::expected<SnapshotText, std::string> read_project_snapshot(const std::string& path);

/// Saves `snapshot` as the board file at `path`, replacing it through an unnamed file in its folder
/// (room reserved first, flushed to disk, read back with check_board_file, renamed over the target and
/// the folder flushed), so a crash leaves the old or the new board, never a torn one, and a failed save
/// leaves the old one as it was. Only where the folder refuses new files is the target written in place,
/// after the board was rendered, read back and its room reserved. `previous` is the file being replaced,
/// open and mapped (null, or not ok, where there is none): content the snapshot sends without bytes is
/// copied from it inside the kernel and checked against its recorded checksum, and content found
/// damaged is left out and the board written again. Everything is planned and checked before the file
/// is touched, so a refused save leaves the board as it was. `resolve` and `staged` as for pack_project.
std::expected<void, std::string> save_board_file(const std::string& path, simdjson::dom::element snapshot,
                                                 const MappedFile* previous,
                                                 const StringResolver& resolve = {},
                                                 const StagedLookup& staged = {});

/// Creates the new, empty file a board is saved into.
using ClaimNewFile = std::function<std::expected<ClaimedPath, std::string>()>;

/// Saves `snapshot` (no previous file: every asset is inline or staged) into the file `claim` creates,
/// which is called once the board is planned, so a refused snapshot creates nothing; a failed write
/// removes the file again. Answers the path claimed.
std::expected<std::string, std::string> save_new_board_file(simdjson::dom::element snapshot,
                                                            const ClaimNewFile& claim,
                                                            const StringResolver& resolve = {},
                                                            const StagedLookup& staged = {});

/// Whether the board file open for reading at `fd` (`length` bytes) opens as this program would open it,
/// short of inflating its pictures: the archive and its directory, project.json and its shape, and every
/// entry an asset record names. Every save checks its file so before it replaces a board.
std::expected<void, std::string> check_board_file(int fd, uint64_t length);

/// Replaces the board file at `path` with `bytes` as save_board_file does.
std::expected<void, std::string> write_project_bytes(const std::string& path, std::string_view bytes);

/// `path` with its extension made exactly "vistaloom".
std::string ensure_vistaloom_path(const std::string& path);

/// The project.json of a container (for listings), parsed as it is. Fails with the entry-reading texts.
std::expected<std::string, std::string> read_container_entry(std::string_view container,
                                                             std::string_view name);

} // namespace vistaloom
