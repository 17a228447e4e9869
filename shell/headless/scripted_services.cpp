/*
 * Implements the scripted desktop services. Each one writes a one-line JSON record of every
 * dialog, launch, event or clipboard write through a shared RecordWriter, and answers from state
 * that a script supplied. ScriptedDialogs pops answers from an in-memory queue,
 * FolderScriptedDialogs takes them from a file it rewrites, RecordingLauncher fails once when
 * armed, and ScriptedClipboard serves pairs set by hold or by write. Every class except
 * RecordingEventSink guards its state with its own mutex, because commands may reach it from pool
 * threads.
 */
#include "shell/headless/scripted_services.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <vector>

namespace vistaloom {

using ordered_json = nlohmann::ordered_json;

namespace {
// Replaces invalid UTF-8 rather than throwing, so a record of an odd path still comes out as one
// line.
std::string line_of(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

const char* kind_name(DialogKind kind) {
    switch (kind) {
    case DialogKind::Open:
        return "open";
    case DialogKind::Save:
        return "save";
    case DialogKind::Folder:
        return "folder";
    }
    // Reached only for a value outside the enum.
    return "";
}

const char* action_name(LaunchAction action) {
    switch (action) {
    case LaunchAction::Open:
        return "open";
    case LaunchAction::Reveal:
        return "reveal";
    case LaunchAction::MicrophoneSettings:
        return "microphone_settings";
    }
    return "";
}

ordered_json dialog_record(const DialogRequest& request) {
    ordered_json filters = ordered_json::array();
    for (const DialogFilter& filter : request.filters) {
        filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
    ordered_json dialog;
    dialog["kind"] = kind_name(request.kind);
    dialog["title"] = request.title;
    dialog["filters"] = filters;
    // A missing proposed name is written as null, while folder is left out entirely when absent.
    dialog["proposed_name"] = request.proposed_name ? ordered_json(*request.proposed_name) : ordered_json();
    dialog["start_folder"] = request.start_folder;
    if (request.folder) {
        dialog["folder"] = *request.folder;
    }
    return {{"dialog", dialog}};
}
} // namespace

RecordWriter::RecordWriter(std::function<void(const std::string&)> write_line)
    : m_write_line(std::move(write_line)) {}

void RecordWriter::write(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_write_line(line);
}

void ScriptedDialogs::queue(std::vector<std::optional<std::string>> answers) {
    std::lock_guard lock(m_mutex);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

// The record is written before the lock is taken, so it is written even when no answer is queued;
// answers are taken first in, first out, and an empty queue cancels.
std::optional<std::string> ScriptedDialogs::show(const DialogRequest& request) {
    m_out.write(line_of(dialog_record(request)));

    std::lock_guard lock(m_mutex);
    if (m_answers.empty()) {
        return std::nullopt;
    }
    auto answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::optional<std::string> FolderScriptedDialogs::show(const DialogRequest& request) {
    // One lock covers the append, the read and the rewrite, so two dialogs in this process never
    // take the same answer line.
    std::lock_guard lock(m_mutex);
    {
        std::ofstream shown(m_folder + "/dialogs-shown", std::ios::app);
        shown << line_of(dialog_record(request)) << '\n';
    }
    const std::string answers_path = m_folder + "/dialog-answers";
    std::vector<std::string> lines;
    {
        std::ifstream in(answers_path);
        // Blank lines are dropped and do not count as answers.
        for (std::string text; std::getline(in, text);) {
            if (!text.empty()) {
                lines.push_back(text);
            }
        }
    }
    if (lines.empty()) {
        return std::nullopt;
    }
    {
        // The remaining lines are written back before the first is read, so even an unreadable
        // first line is used up.
        std::ofstream rest(answers_path, std::ios::trunc);
        for (size_t i = 1; i < lines.size(); ++i) {
            rest << lines[i] << '\n';
        }
    }
    // With exceptions off, bad JSON parses to a discarded value, which is not a string and so
    // cancels.
    const auto answer = ordered_json::parse(lines.front(), nullptr, false);
    if (!answer.is_string()) {
        return std::nullopt; // null, or a line that is not a path: cancelled
    }
    return answer.get<std::string>();
}

void RecordingLauncher::fail_next(std::string text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

// The record is written even for a launch that then fails. An armed failure is used up, so after
// fail_next("x") the next launch fails with "x" and the one after it succeeds.
Status RecordingLauncher::launch(LaunchAction action, const std::optional<std::string>& path) {
    ordered_json launch;
    launch["action"] = action_name(action);
    launch["path"] = path ? ordered_json(*path) : ordered_json();
    m_out.write(line_of({{"launch", launch}}));
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        std::string text = std::move(*m_failure);
        m_failure.reset();
        return std::unexpected(text);
    }
    return {};
}

void RecordingEventSink::emit(const std::string& name, const std::string& payload_json) {
    ordered_json event;
    event["name"] = name;
    // The payload is parsed so that it nests as JSON inside the record; a payload that is not
    // valid JSON throws here.
    event["payload"] = ordered_json::parse(payload_json);
    m_out.write(line_of({{"event", event}}));
}

void ScriptedClipboard::hold(std::vector<std::pair<std::string, std::string>> content) {
    const std::lock_guard lock(m_mutex);
    m_content = std::move(content);
    // Content from hold counts as another program's, so holds_own_copy reports false until the
    // next write.
    m_own = false;
}

std::vector<std::string> ScriptedClipboard::targets() {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> targets;
    for (const auto& entry : m_content) {
        targets.push_back(entry.first);
    }
    return targets;
}

std::optional<std::string> ScriptedClipboard::read(const std::string& target) {
    const std::lock_guard lock(m_mutex);
    // With duplicate targets, the first pair offered wins.
    for (const auto& [offered, bytes] : m_content) {
        if (offered == target) {
            return bytes;
        }
    }
    return std::nullopt;
}

Status ScriptedClipboard::write(const std::string& target, std::string bytes) {
    // Only the size of the bytes is recorded, not their content, and the write replaces every
    // offered target with this single one.
    m_out.write(line_of({{"clipboard_set", {{"target", target}, {"size", bytes.size()}}}}));
    const std::lock_guard lock(m_mutex);
    m_content = {{target, std::move(bytes)}};
    m_own = true;
    return {};
}

bool ScriptedClipboard::holds_own_copy() {
    const std::lock_guard lock(m_mutex);
    return m_own;
}

} // namespace vistaloom
