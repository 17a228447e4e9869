#include "shell/headless/scripted_services.h"

#include <nlohmann/json.hpp>

namespace vistaloom {

using ordered_json = nlohmann::ordered_json;

namespace {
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

std::optional<std::string> ScriptedDialogs::show(const DialogRequest& request) {
    ordered_json filters = ordered_json::array();
    for (const DialogFilter& filter : request.filters) {
        filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
    ordered_json dialog;
    dialog["kind"] = kind_name(request.kind);
    dialog["title"] = request.title;
    dialog["filters"] = filters;
    dialog["proposed_name"] = request.proposed_name ? ordered_json(*request.proposed_name) : ordered_json();
    m_out.write(line_of({{"dialog", dialog}}));

    std::lock_guard lock(m_mutex);
    if (m_answers.empty()) {
        return std::nullopt;
    }
    auto answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void RecordingLauncher::fail_next(std::string text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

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
    event["payload"] = ordered_json::parse(payload_json);
    m_out.write(line_of({{"event", event}}));
}

} // namespace vistaloom
