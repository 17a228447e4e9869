#pragma once
// The .vistaloom file: a ZIP with manifest.json, project.json and one stored entry per embedded asset,
// or (read only) a plain JSON snapshot. The page sends assets inline as data URLs or as references to
// content it staged beforehand, and receives them inline; these routines turn that into container bytes
// and back.

#include "project/staged_bytes.h"
#include "project/zip_writer.h"
#include "shell/bridge/large_strings.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

/// Everything a container needs, decided and checked before the first byte is written: the JSON
/// entries, and which content each asset entry takes (inline payloads are still views into the
/// snapshot, content taken over from the previous file is owned here).
class PreparedProject {
public:
    PreparedProject();
    PreparedProject(PreparedProject&&) noexcept;
    PreparedProject& operator=(PreparedProject&&) noexcept;
    ~PreparedProject();

    struct Impl; // opaque outside the container code
    std::unique_ptr<Impl> m_impl;
};

/// The failure when an asset record names staged content that is no longer there.
inline constexpr std::string_view kStagedContentGoneText = "暂存的资源已不存在，请重新保存";

/// Plans a container; `previous` is no longer needed afterwards. Fails with the packing texts.
/// `resolve` turns markers of strings lifted out of the request back into their text. An asset record
/// without a data URL but with `"staged": "<ref>"` takes the content `staged` finds for that reference,
/// stored exactly as the same bytes sent inline would be; a reference it does not find fails the plan.
std::expected<PreparedProject, std::string>
prepare_project(simdjson::dom::element snapshot, std::optional<std::string_view> previous, int64_t saved_at,
                PackLimits limits = {}, const StringResolver& resolve = {},
                std::span<const std::string> not_taken_over = {}, const StagedLookup& staged = {});
/// Streams a planned container into `sink`. Content taken over from the previous file is checked
/// against its recorded checksum while it is written; damaged content fails the write with "CRC error"
/// and is listed by damaged_previous_content, so that the caller can plan again without it.
std::expected<void, std::string> write_prepared_project(ZipSink& sink, PreparedProject& prepared);
/// Checks the content taken over now, before writing; returns the ids of the damaged content.
std::vector<std::string> check_previous_content(PreparedProject& prepared);
/// The ids of content taken over that failed its checksum so far.
std::vector<std::string> damaged_previous_content(const PreparedProject& prepared);
/// The previous file is open as `fd`: content taken over is copied from it inside the kernel.
void copy_previous_content_from(PreparedProject& prepared, int fd);
/// Copies content that is still a view into the previous file, before that file is overwritten in place.
void own_previous_content(PreparedProject& prepared);

/// Streams the container for `snapshot` into `sink`. `previous` is the complete content of the file
/// being replaced (a container or a plain JSON board), whose asset content is taken over for assets
/// the snapshot sends without `dataUrl`. `saved_at` is seconds since 1970. `resolve` and `staged` as for
/// prepare_project.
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

/// Replaces the file at `path` through "<name>.part": written by `write`, flushed to disk, renamed over
/// the target and the folder flushed, so a crash leaves the old or the new board, never a torn one.
/// When that fails, writes the target directly, unless `before_direct_write` fails first (its text is
/// then the answer and the target is left alone).
std::expected<void, std::string>
write_project_with(const std::string& path,
                   const std::function<std::expected<void, std::string>(ZipSink&)>& write,
                   const std::function<std::expected<void, std::string>()>& before_direct_write = {});
std::expected<void, std::string> write_project_bytes(const std::string& path, std::string_view bytes);

/// `path` with its extension made exactly "vistaloom".
std::string ensure_vistaloom_path(const std::string& path);

/// The project.json of a container (for listings), parsed as it is. Fails with the entry-reading texts.
std::expected<std::string, std::string> read_container_entry(std::string_view container,
                                                             std::string_view name);

} // namespace vistaloom
