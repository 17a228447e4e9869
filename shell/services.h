#pragma once
// What commands may ask of the desktop: dialogs, the system launcher and events to the page. The app
// implements these with GTK/GIO; tests and the headless runner use scripted and recording versions.

#include "shell/access/file_access_state.h"

#include <memory>
#include <optional>
#include <string>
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

class BoardFile;

/// Serves the assets of boards opened by reference to the page over a local path of their own.
class PictureBoards {
public:
    virtual ~PictureBoards() = default;
    /// Keeps serving `board` and answers the URL prefix its assets are fetched under (the asset id,
    /// URI-encoded, follows it).
    virtual std::string serve(std::shared_ptr<const BoardFile> board) = 0;
    /// Where the raw-bytes measurement is served; empty unless started for measurements.
    virtual std::string bench_bytes_url() const { return {}; }
};

/// Everything a command handler may touch.
struct CommandContext {
    FileAccessState& access;
    Dialogs& dialogs;
    Launcher& launcher;
    EventSink& events;
    std::string home_dir;
    /// Absent where nothing serves pictures; boards cannot be opened by reference there.
    PictureBoards* pictures = nullptr;
};

} // namespace vistaloom
