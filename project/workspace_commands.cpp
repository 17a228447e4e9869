#include "project/workspace_commands.h"

#include "project/asset_sources.h"

#include "base/json_parse.h"
#include "project/container.h"
#include "project/file_names.h"
#include "project/json_text.h"
#include "project/open_save_commands.h"
#include "project/snapshot_shape.h"
#include "project/white_space.h"
#include "shell/text/utf8.h"

#include <simdjson.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBoardExtension = "vistaloom";
constexpr std::string_view kBoardSuffix = ".vistaloom";
constexpr int kLastNameNumber = 999;
// A thumbnail is sent back with every entry of every listing; a bigger one is not a preview.
constexpr size_t kMaxThumbnailBytes = 1'999'999;
constexpr std::string_view kThumbnailPrefix = "data:image/";

// System calls take C strings, which end at the first NUL byte, so a path from the page holding one
// would reach a different file than the one whose name and access were checked
// ("notes.txt\0.vistaloom" would delete notes.txt). Such a path names nothing.
bool has_nul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

int read_metadata(const std::string& path, struct stat& info, bool follow_links) {
    if (has_nul(path)) {
        errno = EINVAL;
        return -1;
    }
    return follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
}

bool is_board_file_name(std::string_view name) {
    const auto extension = path_extension(name);
    return extension && *extension == kBoardExtension;
}

// Board commands act on the board file itself: a symbolic link or anything but a regular file under a
// board's name is refused with `refusal`; a file that cannot be read gives the system's text.
std::expected<void, std::string> check_regular_board(const std::string& path, const char* refusal) {
    struct stat info {};
    if (read_metadata(path, info, false) != 0) {
        return system_failure(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(std::string(refusal));
    }
    return {};
}

std::expected<void, std::string> check_workspace_folder(const std::string& workspace) {
    struct stat info {};
    if (read_metadata(workspace, info, true) != 0) {
        return std::unexpected("工作区不可用: " + system_error_text(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::unexpected(std::string("工作区路径不是文件夹"));
    }
    return {};
}

// --- listing ---------------------------------------------------------------------------------------

struct Preview {
    std::optional<std::string> name;
    std::optional<std::string> thumbnail;
};

bool looks_like_container(std::string_view bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
           (bytes[2] == 3 || bytes[2] == 5 || bytes[2] == 7) &&
           (bytes[3] == 4 || bytes[3] == 6 || bytes[3] == 8);
}

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The project.json of the container open at `fd`. Only the archive's directory and that entry are read,
// so listing a folder of large boards costs little more than listing small ones; the file is read through
// the descriptor it was opened with, so a board replaced meanwhile is read whole or not at all.
bool read_container_project_json(int fd, std::string& out) {
    const int copy = ::dup(fd);
    if (copy < 0) {
        return false;
    }
    FILE* file = ::fdopen(copy, "rb");
    if (file == nullptr) {
        ::close(copy);
        return false;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (source == nullptr) {
        std::fclose(file);
        zip_error_fini(&error);
        return false;
    }
    std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return false;
    }
    const zip_int64_t index = zip_name_locate(archive.get(), "project.json", ZIP_FL_ENC_RAW);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (index < 0 || zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kMaxAssetBytes)) {
        return false;
    }
    std::unique_ptr<zip_file_t, ZipFileClose> entry(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!entry) {
        return false;
    }
    out.clear();
    char buffer[1 << 16];
    for (;;) {
        // Reading on to the end is what makes the reader check the entry's checksum.
        const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > kMaxAssetBytes) {
            return false;
        }
    }
}

bool read_whole_file(int fd, uint64_t expected_size, std::string& out) {
    out.clear();
    out.reserve(static_cast<size_t>(expected_size) + simdjson::SIMDJSON_PADDING);
    char buffer[1 << 16];
    for (;;) {
        const auto n = read_full(fd, buffer, sizeof buffer);
        if (!n) {
            return false;
        }
        if (*n == 0) {
            return true;
        }
        out.append(buffer, *n);
        if (out.size() > kMaxProjectFileBytes) {
            return false;
        }
    }
}

// The board's own name and thumbnail, where its snapshot has usable ones. `text` is a buffer reused
// from board to board.
Preview preview_board(const std::string& path, simdjson::dom::parser& parser, std::string& text) {
    Preview preview;
    // Non-blocking so that a pipe that took the board's place since it was listed cannot stall the scan.
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > kMaxProjectFileBytes) {
        return preview;
    }
    char signature[4];
    const ssize_t signature_size = ::pread(fd.get(), signature, sizeof signature, 0);
    const bool container =
        signature_size > 0 && looks_like_container({signature, static_cast<size_t>(signature_size)});
    const bool read = container ? read_container_project_json(fd.get(), text)
                                : read_whole_file(fd.get(), static_cast<uint64_t>(info.st_size), text);
    if (!read) {
        return preview;
    }
    simdjson::dom::object snapshot;
    if (parse_json(parser, text).get_object().get(snapshot) != simdjson::SUCCESS) {
        return preview;
    }
    std::string_view value;
    if (snapshot["name"].get_string().get(value) == simdjson::SUCCESS) {
        const std::string_view name = trim_white_space(value);
        if (!name.empty()) {
            preview.name = std::string(name);
        }
    }
    if (snapshot["thumbnail"].get_string().get(value) == simdjson::SUCCESS &&
        value.size() <= kMaxThumbnailBytes && value.starts_with(kThumbnailPrefix)) {
        preview.thumbnail = std::string(value);
    }
    return preview;
}

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// --- renaming --------------------------------------------------------------------------------------

// A path's elements as a path comparison sees them: "/w//a/./b/" and "/w/a/b" are the same path.
std::vector<std::string_view> path_elements(std::string_view path) {
    std::vector<std::string_view> elements;
    if (path.starts_with('/')) {
        elements.emplace_back("/");
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view element = path.substr(start, end - start);
        if (!element.empty() && element != ".") {
            elements.push_back(element);
        }
        start = end + 1;
    }
    return elements;
}

// Renames without replacing: the name may be taken between our check and the rename. File systems that
// cannot refuse a replacement get an ordinary rename after the check.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

} // namespace

// --- shared routines -------------------------------------------------------------------------------

std::expected<ClaimedPath, std::string> next_available_path(const std::string& folder,
                                                            std::string_view stem) {
    // A stem is one file name's worth of text; a separator in it would place the board elsewhere.
    if (has_nul(folder) || has_nul(stem) || stem.find('/') != std::string_view::npos) {
        return std::unexpected(system_error_text(EINVAL));
    }
    const fs::path base(folder);
    for (int number = 1; number <= kLastNameNumber; ++number) {
        std::string name(stem);
        if (number > 1) {
            name += ' ';
            name += std::to_string(number);
        }
        name += kBoardSuffix;
        std::string path = (base / name).string();
        // The exclusive create is both the test and the claim: a name that another creation takes first
        // fails here and the next one is tried.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return ClaimedPath{std::move(path), OwnedFd(fd)};
        }
        if (errno != EEXIST) {
            return std::unexpected(system_error_text(errno));
        }
    }
    return std::unexpected(std::string("命名冲突过多，请手动指定文件名"));
}

std::expected<std::vector<WorkspaceProjectEntry>, std::string> read_vistaloom_dir(const std::string& folder) {
    if (has_nul(folder)) {
        return std::unexpected(system_error_text(EINVAL));
    }
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) {
        return std::unexpected(system_error_text(errno));
    }
    const fs::path base(folder);
    std::vector<WorkspaceProjectEntry> entries;
    simdjson::dom::parser parser;
    std::string text;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view file_name = item->d_name;
        if (file_name == "." || file_name == ".." || !is_board_file_name(file_name)) {
            continue;
        }
        std::string path = (base / file_name).string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        Preview preview = preview_board(path, parser, text);
        WorkspaceProjectEntry entry;
        entry.name = preview.name ? std::move(*preview.name) : file_stem_name(path);
        entry.thumbnail = std::move(preview.thumbnail);
        entry.size = static_cast<uint64_t>(info.st_size);
        entry.modified_at = std::max<int64_t>(0, info.st_mtim.tv_sec);
        entry.path = std::move(path);
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.modified_at > b.modified_at; });
    return entries;
}

std::string workspace_entries_json(const std::vector<WorkspaceProjectEntry>& entries) {
    size_t estimate = 2;
    for (const auto& entry : entries) {
        estimate +=
            entry.path.size() + entry.name.size() + (entry.thumbnail ? entry.thumbnail->size() : 4) + 96;
    }
    std::string out;
    out.reserve(estimate);
    out += '[';
    for (const auto& entry : entries) {
        if (out.size() > 1) {
            out += ',';
        }
        out += "{\"path\":";
        append_json_string(out, to_utf8_lossy(entry.path));
        out += ",\"name\":";
        append_json_string(out, entry.name);
        out += ",\"thumbnail\":";
        if (entry.thumbnail) {
            append_json_string(out, *entry.thumbnail);
        } else {
            out += "null";
        }
        out += ",\"size\":";
        out += std::to_string(entry.size);
        out += ",\"modified_at\":";
        out += std::to_string(entry.modified_at);
        out += '}';
    }
    out += ']';
    return out;
}

// --- commands --------------------------------------------------------------------------------------

Reply list_workspace_projects(const CommandArgs& args, CommandContext& context) {
    const std::string folder(args.string("path"));
    if (auto access = context.access.ensure_folder_access(folder); !access) {
        return fail(access.error());
    }
    auto entries = read_vistaloom_dir(folder);
    if (!entries) {
        return fail(entries.error());
    }
    return workspace_entries_json(*entries);
}

Reply create_workspace_project(const CommandArgs& args, CommandContext& context) {
    const simdjson::dom::element snapshot = args.value("snapshot");
    if (auto shape = validate_snapshot_shape(snapshot); !shape) {
        return fail(shape.error());
    }
    const std::string workspace(args.string("workspacePath"));
    if (auto access = context.access.ensure_folder_access(workspace); !access) {
        return fail(access.error());
    }
    if (auto folder = check_workspace_folder(workspace); !folder) {
        return fail(folder.error());
    }
    std::string stem = sanitize_file_stem(args.optional_string("suggestedName").value_or(""));
    if (stem.empty()) {
        stem = "Untitled";
    }
    // The new file lies in the workspace folder, whose grant already covers it.
    // Data URLs of the request arrive lifted out of it; the resolver gives their text back.
    auto path = save_new_board_file(
        snapshot, [&] { return next_available_path(workspace, stem); }, args.resolver(),
        staged_lookup(context));
    if (!path) {
        return fail(path.error());
    }
    return project_file_result(*path, "null");
}

Reply rename_project_file(const CommandArgs& args, CommandContext& context) {
    const std::string old_path(args.string("oldPath"));
    // Renaming any other file would turn it into a board name that delete_project_file accepts.
    if (!is_board_file_name(old_path)) {
        return fail("只能重命名 .vistaloom 项目文件");
    }
    if (auto access = context.access.ensure_file_access(old_path); !access) {
        return fail(access.error());
    }
    const auto old_name = final_path_component(old_path);
    if (!old_name) {
        return fail("源路径无效");
    }
    const std::string parent = old_path.substr(0, static_cast<size_t>(old_name->data() - old_path.data()));

    const std::string_view new_name = trim_white_space(args.string("newName"));
    if (new_name.empty()) {
        return fail("文件名不能为空");
    }
    if (new_name.find_first_of("/\\") != std::string_view::npos) {
        return fail("文件名不能包含斜杠");
    }
    std::string_view stem = new_name;
    if (stem.ends_with(kBoardSuffix)) {
        stem.remove_suffix(kBoardSuffix.size());
    }
    const std::string file_name = std::string(stem) + std::string(kBoardSuffix);
    const std::string new_path = parent + file_name;

    if (path_elements(new_path) == path_elements(old_path)) {
        return reply_json(
            {{"path", to_utf8_lossy(old_path)}, {"name", std::string(stem)}, {"snapshot", nullptr}});
    }
    struct stat info {};
    if (read_metadata(new_path, info, false) == 0) {
        return fail("已存在同名文件: " + file_name);
    }
    if (has_nul(old_path) || has_nul(new_path)) {
        return fail(system_error_text(EINVAL));
    }
    if (auto regular =
            check_regular_board(old_path, "只能重命名普通的 .vistaloom 文件，不能重命名链接或文件夹");
        !regular) {
        return fail(regular.error());
    }
    if (rename_no_replace(old_path, new_path) != 0) {
        if (errno == EEXIST) {
            return fail("已存在同名文件: " + file_name);
        }
        return fail(system_error_text(errno));
    }
    // Grants stay with paths, so the board keeps its access under the new name; failing to record that
    // costs the page only a re-authorisation later.
    (void)context.access.grant_file(new_path);
    return project_file_result(new_path, "null");
}

Reply delete_project_file(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    if (!is_board_file_name(path)) {
        return fail("只能删除 .vistaloom 项目文件");
    }
    if (auto access = context.access.ensure_file_access(path); !access) {
        return fail(access.error());
    }
    struct stat info {};
    if (read_metadata(path, info, false) != 0) {
        return reply_null(); // already gone: what the user asked for
    }
    // A link named like a board may stand for a file the user never handed over.
    if (!S_ISREG(info.st_mode)) {
        return fail("只能删除普通的 .vistaloom 文件，不能删除链接或文件夹");
    }
    if (::unlink(path.c_str()) != 0) {
        return fail(system_error_text(errno));
    }
    return reply_null();
}

Reply import_project_to_workspace(const CommandArgs& args, CommandContext& context) {
    const std::string source(args.string("sourcePath"));
    if (has_nul(source)) {
        return fail("找不到文件: " + system_error_text(EINVAL));
    }
    auto snapshot = read_project_snapshot(source);
    if (!snapshot) {
        return fail(snapshot.error());
    }
    // The user handed this file over; later reads of it need no new dialog.
    (void)context.access.grant_file(source);
    // Its file cards come along into the copy.
    (void)context.access.offer_board_files(asset_source_paths(snapshot->json));

    const std::string workspace(args.string("workspacePath"));
    if (auto access = context.access.ensure_folder_access(workspace); !access) {
        return fail(access.error());
    }
    if (auto folder = check_workspace_folder(workspace); !folder) {
        return fail(folder.error());
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    snapshot->json.reserve(snapshot->json.size() + simdjson::SIMDJSON_PADDING); // parsed without a copy
    if (auto error = parse_json(parser, snapshot->json).get(root); error) {
        return fail(std::string("JSON 解析失败: ") + simdjson::error_message(error));
    }
    auto destination =
        save_new_board_file(root, [&] { return next_available_path(workspace, file_stem_name(source)); });
    if (!destination) {
        return fail(destination.error());
    }
    if (auto granted = context.access.grant_file(*destination); !granted) {
        return fail(granted.error());
    }
    return project_file_result(*destination, snapshot->json);
}

} // namespace vistaloom
