/*
 * Handles the commands that open and save board files and that choose or restore a workspace
 * folder. Each command runs the dialog where there is one, then an access grant for the path, then
 * the file work, and answers with JSON built by hand. project_file_prefix writes the path and
 * display name and leaves the "snapshot" value open, so the caller appends the board text and
 * closes the object with "}". Opening either puts the whole board inline or, by reference, serves
 * its asset content through the picture server. Saving first checks the snapshot's shape. A save
 * to a given path also maps the previous file, so content that was not sent can be taken over from
 * it.
 */
#include "project/open_save_commands.h"

#include "base/posix_file.h"
#include "project/asset_sources.h"
#include "project/board_by_reference.h"
#include "project/container.h"
#include "project/file_names.h"
#include "project/mapped_file.h"
#include "project/snapshot_shape.h"
#include "project/white_space.h"
#include "shell/dialog_start.h"
#include "shell/text/utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {

namespace {

// Whether some asset record travels without its content (inline or staged), to be taken over from the
// file it replaces.
bool relies_on_previous_content(simdjson::dom::element snapshot) {
    simdjson::dom::object assets;
    // A snapshot without an "assets" object relies on nothing.
    if (snapshot["assets"].get(assets) != simdjson::SUCCESS) {
        return false;
    }
    for (const auto field : assets) {
        simdjson::dom::object fields;
        if (field.value.get(fields) != simdjson::SUCCESS) {
            continue;
        }
        std::string_view data_url;
        std::string_view staged;
        // A record counts as sent when it has a non-empty "dataUrl" string or any "staged" string.
        // One with neither, such as {"name":"x"} or {"dataUrl":""}, relies on the previous file.
        // Records that are not objects are skipped.
        if ((fields["dataUrl"].get(data_url) != simdjson::SUCCESS || data_url.empty()) &&
            fields["staged"].get(staged) != simdjson::SUCCESS) {
            return true;
        }
    }
    return false;
}

constexpr const char* kProjectFilterName = "VistaLoom Project";

DialogRequest board_dialog(DialogKind kind, const char* title, std::optional<std::string> proposed_name,
                           const CommandArgs& args, const CommandContext& context) {
    DialogRequest request;
    request.start_folder = dialog_start_folder(args, context);
    request.kind = kind;
    request.title = title;
    // The filter in both dialogs names only the "vistaloom" extension.
    request.filters = {{kProjectFilterName, {"vistaloom"}}};
    request.proposed_name = std::move(proposed_name);
    return request;
}

bool wants_reference(const CommandArgs& args) {
    bool wanted = false;
    // Only a real boolean true turns on reference mode; a missing key, the string "true" or the
    // number 1 leave it off.
    return args.kind("byReference") == CommandArgs::Kind::Bool &&
           args.value("byReference").get_bool().get(wanted) == simdjson::SUCCESS && wanted;
}

// The board without its asset content, which the page fetches from the picture server under the
// answer's "assetBase" instead of parsing it all out of one answer.
std::expected<std::string, std::string> open_by_reference(const std::string& path, bool check_extension,
                                                          CommandContext& context) {
    // The picture server must be running, because the answer's "assetBase" comes from it.
    if (context.pictures == nullptr) {
        return std::unexpected(std::string("无法按引用打开项目: 图片服务没有运行"));
    }
    auto opened = open_board_by_reference(path, check_extension);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    (void)context.access.offer_board_files(asset_source_paths(opened->snapshot_json));
    // The snapshot text is appended as it is, then "assetBase" is added beside "snapshot" before
    // the closing brace.
    std::string answer = project_file_prefix(path);
    answer += opened->snapshot_json;
    answer += ",\"assetBase\":";
    answer += nlohmann::json(context.pictures->serve(std::move(opened->board))).dump();
    answer += '}';
    return answer;
}

} // namespace

std::string project_file_prefix(const std::string& path) {
    std::string out = "{\"path\":";
    // nlohmann::json's dump throws on invalid UTF-8 by default, so the path and the name both pass
    // through to_utf8_lossy first.
    out += nlohmann::json(to_utf8_lossy(path)).dump();
    out += ",\"name\":";
    out += nlohmann::json(to_utf8_lossy(file_stem_name(path))).dump();
    out += ",\"snapshot\":";
    return out;
}

std::string project_file_result(const std::string& path, const std::string& snapshot_json) {
    return project_file_prefix(path) + snapshot_json + "}";
}

Reply open_project_file(const CommandArgs& args, CommandContext& context) {
    auto chosen = context.dialogs.show(
        board_dialog(DialogKind::Open, "打开 VistaLoom 项目", std::nullopt, args, context));
    if (!chosen) {
        return reply_null();
    }
    const std::string& path = *chosen;
    // The chosen path is granted before anything reads it, and a refused grant ends the command.
    if (auto granted = context.access.grant_file(path); !granted) {
        return fail(granted.error());
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return fail("读取项目失败: " + system_error_text(errno));
    }
    if (wants_reference(args)) {
        // The check_extension flag is false here and true in open_project_at_path.
        return open_by_reference(path, false, context);
    }
    std::string answer = project_file_prefix(path);
    // snapshot_at marks where the board text starts in answer, so asset_source_paths reads only
    // the snapshot and not the prefix.
    const size_t snapshot_at = answer.size();
    if (auto read = append_board_file(path, answer); !read) {
        return fail(read.error());
    }
    (void)context.access.offer_board_files(asset_source_paths(answer, snapshot_at));
    answer += '}';
    return answer;
}

Reply open_project_at_path(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    if (wants_reference(args)) {
        auto answer = open_by_reference(path, true, context);
        // Access is granted only after the open succeeds, so a path that fails to open gets no
        // grant.
        if (answer) {
            (void)context.access.grant_file(path);
        }
        return answer;
    }
    std::string answer = project_file_prefix(path);
    const size_t snapshot_at = answer.size();
    // Here the read goes through append_project_snapshot rather than append_board_file, and the
    // grant again follows a successful read.
    if (auto read = append_project_snapshot(path, answer); !read) {
        return fail(read.error());
    }
    (void)context.access.grant_file(path);
    (void)context.access.offer_board_files(asset_source_paths(answer, snapshot_at));
    answer += '}';
    return answer;
}

Reply save_project_file(const CommandArgs& args, CommandContext& context) {
    const simdjson::dom::element snapshot = args.value("snapshot");
    if (auto shape = validate_snapshot_shape(snapshot); !shape) {
        return fail(shape.error());
    }
    // The proposed name always ends in ".vistaloom": "Plan" becomes "Plan.vistaloom", and
    // "Untitled.vistaloom" is used when no name is sent.
    std::string proposed(args.optional_string("suggestedName").value_or("Untitled.vistaloom"));
    if (!proposed.ends_with(".vistaloom")) {
        proposed += ".vistaloom";
    }
    auto chosen =
        context.dialogs.show(board_dialog(DialogKind::Save, "保存 VistaLoom 项目", proposed, args, context));
    if (!chosen) {
        return reply_null();
    }
    const std::string path = ensure_vistaloom_path(*chosen);
    if (auto granted = context.access.grant_file(path); !granted) {
        return fail(granted.error());
    }
    // A save through the dialog passes no previous file.
    if (auto written = save_board_file(path, snapshot, nullptr, args.resolver(), staged_lookup(context));
        !written) {
        return fail(written.error());
    }
    // The answer repeats the path and the name, with "snapshot" set to null.
    return project_file_result(path, "null");
}

Reply save_project_to_path(const CommandArgs& args, CommandContext& context) {
    const simdjson::dom::element snapshot = args.value("snapshot");
    if (auto shape = validate_snapshot_shape(snapshot); !shape) {
        return fail(shape.error());
    }
    const std::string path = ensure_vistaloom_path(std::string(args.string("path")));
    // The path comes from the page and not from a dialog, so it goes through ensure_file_access
    // instead of a grant.
    if (auto access = context.access.ensure_file_access(path); !access) {
        return fail(access.error());
    }
    // Content taken over is copied from the file inside the kernel; only its checksum check reads it.
    MappedFile previous(path, false);
    // A board that sends some content without its bytes relies on the file it replaces: writing it
    // while that file cannot be read would drop the content for good.
    if (!previous.ok() && !previous.missing() && relies_on_previous_content(snapshot)) {
        return fail("无法读取原文件，为避免丢失内容未保存: " + previous.error());
    }
    // previous is passed whatever its state, including when the file does not exist.
    if (auto written = save_board_file(path, snapshot, &previous, args.resolver(), staged_lookup(context));
        !written) {
        return fail(written.error());
    }
    return project_file_result(path, "null");
}

Reply select_workspace_folder(const CommandArgs& args, CommandContext& context) {
    DialogRequest request;
    request.start_folder = dialog_start_folder(args, context);
    request.kind = DialogKind::Folder;
    request.title = "选择 VistaLoom 工作空间";
    // A folder the page proposes (the one an opened board names) is only offered: the user still
    // chooses it, or another one, in the dialog.
    if (auto proposed = args.optional_string("path"); proposed && !trim_white_space(*proposed).empty()) {
        request.folder = std::string(*proposed);
    }
    auto chosen = context.dialogs.show(request);
    if (!chosen) {
        return reply_null();
    }
    if (auto granted = context.access.grant_chosen_folder(*chosen); !granted) {
        return fail(granted.error());
    }
    // The answer is the chosen folder as a JSON string.
    return reply_json(to_utf8_lossy(*chosen));
}

Reply restore_workspace_folder(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    // An empty or blank path, or one containing a NUL byte, answers false rather than failing; a
    // NUL would cut the path short in stat.
    if (trim_white_space(path).empty() || path.find('\0') != std::string::npos) {
        return reply_json(false);
    }
    struct stat info {};
    // A path that no longer exists, or that is not a folder, also answers false and not an error.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return reply_json(false);
    }
    // The page's word is not enough: only a folder the user chose in the folder dialog comes back.
    if (auto granted = context.access.grant_remembered_folder(path); !granted) {
        return fail(granted.error());
    }
    return reply_json(true);
}

} // namespace vistaloom
