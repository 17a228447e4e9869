#pragma once
// What commands may ask of the desktop: dialogs, the system launcher and events to the page. The app
// implements these with GTK/GIO; tests and the headless runner use scripted and recording versions.

#include "base/staged_bytes.h"
#include "shell/access/file_access_state.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vistaloom {

enum class DialogKind { Open, Save, Folder };

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogRequest {
    DialogKind kind = DialogKind::Open;
    std::string title;
    std::vector<DialogFilter> filters;
    std::optional<std::string> proposed_name;
    /// The folder the dialog opens in (`dialog_start_folder`); empty leaves it to the toolkit, which
    /// shows its "Recent" view, where a typed path does nothing.
    std::string start_folder;
    /// For a folder dialog: the folder offered for choosing (selected when the dialog opens).
    std::optional<std::string> folder;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// Shows a native dialog and waits for the user; nullopt when cancelled.
    virtual std::optional<std::string> show(const DialogRequest& request) = 0;
};

enum class LaunchAction { Open, Reveal, MicrophoneSettings };

class Launcher {
public:
    virtual ~Launcher() = default;
    /// Starts the desktop's handler without waiting for it; the failure is the system's own error text.
    virtual Status launch(LaunchAction action, const std::optional<std::string>& path) = 0;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    /// Sends an event to the page; `payload_json` is JSON text.
    virtual void emit(const std::string& name, const std::string& payload_json) = 0;
};

/// The desktop's clipboard (the one Ctrl+C and Ctrl+V use), as commands see it. The app reads and sets
/// it on the main thread; tests and the headless runner script it.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    /// The media types the clipboard offers now, in the owner's order; empty when it holds nothing.
    virtual std::vector<std::string> targets() = 0;
    /// The clipboard's content as `target`; nullopt when the owner gives none.
    virtual std::optional<std::string> read(const std::string& target) = 0;
    /// Offers `bytes` as `target` (such as "image/png") until something else is copied.
    virtual Status write(const std::string& target, std::string bytes) = 0;
    /// True while the clipboard still holds what `write` put there: a paste then takes the board's
    /// own copy, not the picture made of it.
    virtual bool holds_own_copy() = 0;
};

class BoardFile;

/// A picture file copied into the staging area for the page, which draws and saves it by reference.
struct StagedPicture {
    std::string ref;
    uint64_t size = 0;
    /// The size the picture is shown at (turned by its orientation); absent where the shell cannot
    /// tell (kinds only the page decodes, such as SVG).
    std::optional<std::pair<int, int>> shown_size;
};

/// Serves the assets of boards opened by reference to the page over a local path of their own, and
/// takes content the page uploads ahead of a save.
class PictureBoards {
public:
    virtual ~PictureBoards() = default;
    /// Keeps serving `board` and answers the URL prefix its assets are fetched under (the asset id,
    /// URI-encoded, follows it).
    virtual std::string serve(std::shared_ptr<const BoardFile> board) = 0;
    /// Where the raw-bytes measurement is served; empty unless started for measurements.
    virtual std::string bench_bytes_url() const { return {}; }
    /// Where the page uploads content to stage it, up to and including "/staging/"; empty when uploads
    /// are not taken.
    virtual std::string staging_url() const { return {}; }
    /// The content staged under `ref`; null when there is none.
    virtual std::shared_ptr<const StagedBytes> staged(std::string_view ref) const {
        (void)ref;
        return nullptr;
    }
    /// Stages the picture file open at `fd` (`size` bytes of `mime_type`) by copying it, and reads the
    /// size it is shown at. Fails with a text for the page where nothing takes uploads or the copy fails.
    virtual std::expected<StagedPicture, std::string> stage_picture_file(int fd, uint64_t size,
                                                                         std::string mime_type) {
        (void)fd;
        (void)size;
        (void)mime_type;
        return std::unexpected(std::string("无法暂存图片"));
    }
};

class VoiceCapture;

/// Everything a command handler may touch.
struct CommandContext {
    FileAccessState& access;
    Dialogs& dialogs;
    Launcher& launcher;
    EventSink& events;
    std::string home_dir;
    /// Absent where nothing serves pictures; boards cannot be opened by reference there.
    PictureBoards* pictures = nullptr;
    /// Absent where there is no desktop clipboard; the clipboard commands then find nothing to paste.
    SystemClipboard* clipboard = nullptr;
    /// The user's pictures folder (XDG); empty when the desktop names none.
    std::string pictures_dir = {};
    /// Absent where nothing records sound (the headless runner); the page then records by itself.
    VoiceCapture* voice = nullptr;
};

/// How saves find the content a snapshot names by staging reference; finds nothing where nothing
/// takes uploads.
inline StagedLookup staged_lookup(const CommandContext& context) {
    PictureBoards* pictures = context.pictures;
    return [pictures](std::string_view ref) -> std::shared_ptr<const StagedBytes> {
        return pictures != nullptr ? pictures->staged(ref) : nullptr;
    };
}

} // namespace vistaloom
