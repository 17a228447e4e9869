#include "project/open_save_commands.h"

#include "project/container.h"
#include "project/file_names.h"
#include "project/snapshot_shape.h"
#include "project/white_space.h"
#include "shell/text/utf8.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {

namespace {

constexpr const char* kProjectFilterName = "VistaLoom Project";

DialogRequest board_dialog(DialogKind kind, const char* title, std::optional<std::string> proposed_name) {
    DialogRequest request;
    request.kind = kind;
    request.title = title;
    request.filters = {{kProjectFilterName, {"vistaloom"}}};
    request.proposed_name = std::move(proposed_name);
    return request;
}

std::string system_error(int error) {
    return std::strerror(error);
}

// The current file's bytes, mapped rather than copied: a re-save takes most of its content from here.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* data = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                m_data = static_cast<const char*>(data);
                m_size = static_cast<size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (m_data != nullptr) {
            ::munmap(const_cast<char*>(m_data), m_size);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::optional<std::string_view> bytes() const {
        return m_data != nullptr ? std::optional(std::string_view(m_data, m_size)) : std::nullopt;
    }

private:
    const char* m_data = nullptr;
    size_t m_size = 0;
};

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Everything is planned and checked before the file is touched, so a refused save leaves the board as
// it was, and the previous file is not needed once writing starts (the fallback write truncates it).
std::expected<void, std::string> pack_and_write(const std::string& path, const CommandArgs& args,
                                                std::optional<std::string_view> previous) {
    auto prepared = prepare_project(args.value("snapshot"), previous, now_seconds(), {}, args.resolver());
    if (!prepared) {
        return std::unexpected(prepared.error());
    }
    return write_project_with(path, [&](ZipSink& sink) { return write_prepared_project(sink, *prepared); });
}

} // namespace

std::string project_file_result(const std::string& path, const std::string& snapshot_json) {
    std::string out = "{\"path\":";
    out += nlohmann::json(to_utf8_lossy(path)).dump();
    out += ",\"name\":";
    out += nlohmann::json(to_utf8_lossy(file_stem_name(path))).dump();
    out += ",\"snapshot\":";
    out += snapshot_json;
    out += "}";
    return out;
}

Reply open_project_file(const CommandArgs&, CommandContext& context) {
    auto chosen = context.dialogs.show(board_dialog(DialogKind::Open, "打开 VistaLoom 项目", std::nullopt));
    if (!chosen) {
        return reply_null();
    }
    const std::string& path = *chosen;
    if (auto granted = context.access.grant_file(path); !granted) {
        return fail(granted.error());
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return fail("读取项目失败: " + system_error(errno));
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxProjectFileBytes) {
        return fail("项目文件超过 500 MB 上限");
    }
    MappedFile file(path);
    auto bytes = file.bytes();
    if (!bytes) {
        if (info.st_size != 0) {
            return fail(system_error(errno));
        }
        bytes = std::string_view();
    }
    auto snapshot = decode_project_file(*bytes);
    if (!snapshot) {
        return fail(snapshot.error());
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto error = parser.parse(snapshot->json).get(root); error) {
        return fail(std::string("JSON 解析失败: ") + simdjson::error_message(error));
    }
    if (auto shape = validate_snapshot_shape(root); !shape) {
        return fail(shape.error());
    }
    return project_file_result(path, snapshot->json);
}

Reply open_project_at_path(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    auto snapshot = read_project_snapshot(path);
    if (!snapshot) {
        return fail(snapshot.error());
    }
    (void)context.access.grant_file(path);
    return project_file_result(path, snapshot->json);
}

Reply save_project_file(const CommandArgs& args, CommandContext& context) {
    const simdjson::dom::element snapshot = args.value("snapshot");
    if (auto shape = validate_snapshot_shape(snapshot); !shape) {
        return fail(shape.error());
    }
    std::string proposed(args.optional_string("suggestedName").value_or("Untitled.vistaloom"));
    if (!proposed.ends_with(".vistaloom")) {
        proposed += ".vistaloom";
    }
    auto chosen = context.dialogs.show(board_dialog(DialogKind::Save, "保存 VistaLoom 项目", proposed));
    if (!chosen) {
        return reply_null();
    }
    const std::string path = ensure_vistaloom_path(*chosen);
    if (auto granted = context.access.grant_file(path); !granted) {
        return fail(granted.error());
    }
    if (auto written = pack_and_write(path, args, std::nullopt); !written) {
        return fail(written.error());
    }
    return project_file_result(path, "null");
}

Reply save_project_to_path(const CommandArgs& args, CommandContext& context) {
    const simdjson::dom::element snapshot = args.value("snapshot");
    if (auto shape = validate_snapshot_shape(snapshot); !shape) {
        return fail(shape.error());
    }
    const std::string path = ensure_vistaloom_path(std::string(args.string("path")));
    if (auto access = context.access.ensure_file_access(path); !access) {
        return fail(access.error());
    }
    MappedFile previous(path);
    if (auto written = pack_and_write(path, args, previous.bytes()); !written) {
        return fail(written.error());
    }
    return project_file_result(path, "null");
}

Reply select_workspace_folder(const CommandArgs&, CommandContext& context) {
    DialogRequest request;
    request.kind = DialogKind::Folder;
    request.title = "选择 VistaLoom 工作空间";
    auto chosen = context.dialogs.show(request);
    if (!chosen) {
        return reply_null();
    }
    if (auto granted = context.access.grant_folder(*chosen); !granted) {
        return fail(granted.error());
    }
    return reply_json(to_utf8_lossy(*chosen));
}

Reply restore_workspace_folder(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    if (trim_white_space(path).empty()) {
        return reply_json(false);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return reply_json(false);
    }
    if (auto granted = context.access.grant_folder(path); !granted) {
        return fail(granted.error());
    }
    return reply_json(true);
}

} // namespace vistaloom
