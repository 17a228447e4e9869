#pragma once
// Dialogs, launcher and event sink for the headless runner and tests: dialogs answer from a script and
// every call is written out as one JSON line, so a test sees exactly what the desktop would have shown.

#include "shell/services.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vistaloom {

/// Serialises record lines from several threads.
class RecordWriter {
public:
    explicit RecordWriter(std::function<void(const std::string&)> write_line);
    void write(const std::string& line);

private:
    std::mutex m_mutex;
    std::function<void(const std::string&)> m_write_line;
};

class ScriptedDialogs final : public Dialogs {
public:
    explicit ScriptedDialogs(RecordWriter& out) : m_out(out) {}
    /// Answers for the next dialogs, in order; nullopt means the user cancelled. With none queued a
    /// dialog is cancelled.
    void queue(std::vector<std::optional<std::string>> answers);
    std::optional<std::string> show(const DialogRequest& request) override;

private:
    RecordWriter& m_out;
    std::mutex m_mutex;
    std::deque<std::optional<std::string>> m_answers;
};

/// Dialogs of an app started for end-to-end tests (`--scripted-dialogs=FOLDER`): each dialog takes the
/// first line of FOLDER/dialog-answers (a JSON string, the chosen path, or null, cancelled; no line left
/// cancels too) and appends its record to FOLDER/dialogs-shown, so a test can answer the dialogs its
/// clicks will open and see what they showed.
class FolderScriptedDialogs final : public Dialogs {
public:
    explicit FolderScriptedDialogs(std::string folder) : m_folder(std::move(folder)) {}
    std::optional<std::string> show(const DialogRequest& request) override;

private:
    std::string m_folder;
    std::mutex m_mutex;
};

class RecordingLauncher final : public Launcher {
public:
    explicit RecordingLauncher(RecordWriter& out) : m_out(out) {}
    /// Makes the next launch fail with `text` (the system's error text).
    void fail_next(std::string text);
    Status launch(LaunchAction action, const std::optional<std::string>& path) override;

private:
    RecordWriter& m_out;
    std::mutex m_mutex;
    std::optional<std::string> m_failure;
};

class RecordingEventSink final : public EventSink {
public:
    explicit RecordingEventSink(RecordWriter& out) : m_out(out) {}
    void emit(const std::string& name, const std::string& payload_json) override;

private:
    RecordWriter& m_out;
};

/// A clipboard that holds what a script put on it: (target, bytes) pairs in the order offered. Writes are
/// recorded as `{"clipboard_set": {"target", "size"}}` and replace the content, as on a desktop.
class ScriptedClipboard final : public SystemClipboard {
public:
    explicit ScriptedClipboard(RecordWriter& out) : m_out(out) {}
    /// Another program's copy: the clipboard now offers `content`.
    void hold(std::vector<std::pair<std::string, std::string>> content);
    std::vector<std::string> targets() override;
    std::optional<std::string> read(const std::string& target) override;
    Status write(const std::string& target, std::string bytes) override;
    bool holds_own_copy() override;

private:
    RecordWriter& m_out;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_content;
    bool m_own = false;
};

} // namespace vistaloom
