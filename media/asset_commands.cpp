#include "media/asset_commands.h"

#include "base/huge_pages.h"
#include "base/posix_file.h"
#include "media/file_writes.h"
#include "media/private_temp_dir.h"
#include "project/base64.h"
#include "project/data_url.h"
#include "project/file_names.h"
#include "project/media_types.h"
#include "project/white_space.h"
#include "shell/dialog_start.h"
#include "shell/text/utf8.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistaloom {

namespace {

constexpr const char* kFallbackAssetName = "VistaLoom File";
constexpr const char* kSaveAssetTitle = "保存 VistaLoom 素材";
constexpr const char* kFileGone = "文件不存在或已移动";
constexpr const char* kUnreadableContent = "无法解析文件内容";

std::string path_text(const std::string& path) {
    return nlohmann::json(to_utf8_lossy(path)).dump();
}

DialogRequest save_asset_dialog(std::string proposed_name, const CommandArgs& args,
                                const CommandContext& context) {
    DialogRequest request;
    request.start_folder = dialog_start_folder(args, context);
    request.kind = DialogKind::Save;
    request.title = kSaveAssetTitle;
    request.proposed_name = std::move(proposed_name);
    return request;
}

// Reads at most `size` bytes of `fd` and writes their base64 text to `out`, one small chunk at a time,
// so a picture of a hundred megabytes is encoded straight into the answer without a second buffer of
// its size. Answers the number of characters written.
std::expected<size_t, std::string> encode_file_into(int fd, uint64_t size, char* out) {
    // A multiple of 3, so every chunk but the last encodes without padding; small enough to stay in cache.
    constexpr size_t kChunk = 3 * 64 * 1024;
    std::string chunk(kChunk, '\0');
    uint64_t remaining = size;
    size_t written = 0;
    bool at_end = false;
    while (remaining > 0 && !at_end) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kChunk, remaining));
        const auto filled = read_full(fd, chunk.data(), wanted);
        if (!filled) {
            return system_failure(filled.error());
        }
        at_end = *filled < wanted; // the file shrank since it was measured
        written += base64_encode_into(std::string_view(chunk.data(), *filled), out + written);
        remaining -= *filled;
    }
    return written;
}

// The JSON string "data:<type>;base64,<content>" for the picture at `path`, built in one allocation.
Reply picture_answer(const std::string& path, std::string_view mime_type) {
    const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
        return fail(system_error_text(errno));
    }
    const int fd = file.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(system_error_text(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(system_error_text(EISDIR));
    }
    // A device or pipe under a picture's name would never end; only files are read.
    if (!S_ISREG(info.st_mode)) {
        return fail("读取文件失败: 不是普通文件");
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > kPictureReadLimit) {
        return fail("图片超过 128 MB 上限"); // grew since it was measured
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::string prefix = "\"data:" + std::string(mime_type) + ";base64,";
    std::string answer;
    std::string error;
    answer.resize_and_overwrite(prefix.size() + base64_encoded_size(size) + 1,
                                [&](char* out, size_t length) -> size_t {
                                    advise_huge_pages(out, length);
                                    std::memcpy(out, prefix.data(), prefix.size());
                                    auto encoded = encode_file_into(fd, size, out + prefix.size());
                                    if (!encoded) {
                                        error = encoded.error();
                                        return 0;
                                    }
                                    const size_t end = prefix.size() + *encoded;
                                    out[end] = '"';
                                    return end + 1;
                                });
    if (!error.empty()) {
        return fail(error);
    }
    return answer;
}

std::optional<std::string_view> valid_utf8_name(std::string_view path) {
    auto name = final_path_component(path);
    if (!name || !simdjson::validate_utf8(name->data(), name->size())) {
        return std::nullopt;
    }
    return name;
}

} // namespace

std::string clean_asset_file_name(std::string_view text) {
    std::string name = replace_reserved_name_characters(text);
    // A NUL would cut the name short at the system call.
    std::ranges::replace(name, '\0', '_');
    return name;
}

Reply read_file_data_url(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    if (auto access = context.access.ensure_file_access(path); !access) {
        return fail(access.error());
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return fail("读取文件失败: " + system_error_text(errno));
    }
    // The size is known from the metadata, so an oversized file is refused before a byte is read.
    if (static_cast<uint64_t>(info.st_size) > kPictureReadLimit) {
        return fail("图片超过 128 MB 上限");
    }
    const std::string_view mime_type = mime_for_path(path);
    if (!mime_type.starts_with("image/")) {
        return fail("只允许读取图片内容");
    }
    return picture_answer(path, mime_type);
}

Reply describe_import_paths(const CommandArgs& args, CommandContext& context) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const std::string& path : args.strings("paths")) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue; // unreadable paths and folders are not imported
        }
        // The paths come from a drop on the window, which granted them; describing a path does not
        // grant it, or the page could hand itself any file.
        if (!context.access.ensure_file_access(path)) {
            continue;
        }
        const std::string_view mime_type = mime_for_path(path);
        nlohmann::ordered_json entry;
        entry["path"] = to_utf8_lossy(path);
        entry["name"] = std::string(valid_utf8_name(path).value_or("File"));
        entry["mime_type"] = std::string(mime_type);
        entry["size"] = static_cast<uint64_t>(info.st_size);
        entry["is_image"] = mime_type.starts_with("image/");
        entries.push_back(std::move(entry));
    }
    return reply_json(entries);
}

namespace {

nlohmann::ordered_json staged_import(const std::string& path, CommandContext& context) {
    const auto failure = [](std::string text) {
        nlohmann::ordered_json answer;
        answer["error"] = std::move(text);
        return answer;
    };
    if (context.pictures == nullptr) {
        return failure("无法暂存图片: 暂存区不可用");
    }
    if (auto access = context.access.ensure_file_access(path); !access) {
        return failure(access.error());
    }
    const std::string_view mime_type = mime_for_path(path);
    if (!mime_type.starts_with("image/")) {
        return failure("只允许读取图片内容");
    }
    const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) {
        return failure("读取文件失败: " + system_error_text(errno));
    }
    // A device or pipe under a picture's name would never end; only files are read.
    if (!S_ISREG(info.st_mode)) {
        return failure("读取文件失败: 不是普通文件");
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > kPictureReadLimit) {
        return failure("图片超过 128 MB 上限");
    }
    auto staged = context.pictures->stage_picture_file(file.get(), size, std::string(mime_type));
    if (!staged) {
        return failure(staged.error());
    }
    nlohmann::ordered_json answer;
    answer["ref"] = staged->ref;
    answer["size"] = staged->size;
    answer["mimeType"] = std::string(mime_type);
    if (staged->shown_size) {
        answer["width"] = staged->shown_size->first;
        answer["height"] = staged->shown_size->second;
    }
    return answer;
}

} // namespace

Reply stage_import_pictures(const CommandArgs& args, CommandContext& context) {
    nlohmann::ordered_json answers = nlohmann::ordered_json::array();
    for (const std::string& path : args.strings("paths")) {
        answers.push_back(staged_import(path, context));
    }
    return reply_json(answers);
}

Reply register_asset_path(const CommandArgs& args, CommandContext& context) {
    // Only a file the user handed over (dropped, chosen) or an opened board's file card names.
    if (auto granted = context.access.grant_offered_file(std::string(args.string("path"))); !granted) {
        return fail(granted.error());
    }
    return reply_null();
}

Reply open_asset_path(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    // A file card's file: one the user dropped, or one an opened board names. Any other path would let
    // the page start whatever the system associates with any file.
    if (auto granted = context.access.grant_offered_file(path); !granted) {
        return fail(granted.error());
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return fail(kFileGone);
    }
    if (auto launched = context.launcher.launch(LaunchAction::Open, path); !launched) {
        return fail("无法打开文件: " + launched.error());
    }
    return reply_null();
}

Reply open_asset_externally(const CommandArgs& args, CommandContext& context) {
    const std::string_view data_url = args.string("dataUrl");
    if (data_url.size() > kDataUrlLengthLimit) {
        return fail("文件超过 32 MB 上限，暂不直接打开");
    }
    auto decoded = decode_data_url(data_url);
    if (!decoded) {
        return fail(kUnreadableContent);
    }
    if (decoded->bytes.size() > kInlineAssetLimit) {
        return fail("文件超过 32 MB 上限，无法临时打开");
    }
    const std::string name = clean_asset_file_name(args.string("name"));
    const std::string extension =
        extension_from_name(name).value_or(std::string(extension_for_mime(decoded->mime_type)));
    const std::string stem = strip_extension(name);

    auto folder = private_temp_dir(temp_dir_bases_from_environment());
    if (!folder) {
        return fail(folder.error());
    }
    const std::string file = *folder + "/" + stem + "." + extension;
    if (auto written = write_file_replacing(file, decoded->bytes, Durability::Temporary); !written) {
        return fail(written.error());
    }
    if (auto launched = context.launcher.launch(LaunchAction::Open, file); !launched) {
        return fail("无法打开文件: " + launched.error());
    }
    return reply_null();
}

Reply copy_asset_file(const CommandArgs& args, CommandContext& context) {
    const std::string source(args.string("path"));
    if (auto granted = context.access.grant_offered_file(source); !granted) {
        return fail(granted.error());
    }
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        return fail(kFileGone);
    }
    std::string proposed = kFallbackAssetName;
    if (auto suggested = args.optional_string("suggestedName");
        suggested && !trim_white_space(*suggested).empty()) {
        proposed = clean_asset_file_name(*suggested);
    } else if (auto name = valid_utf8_name(source)) {
        proposed = clean_asset_file_name(*name);
    }
    auto chosen = context.dialogs.show(save_asset_dialog(std::move(proposed), args, context));
    if (!chosen) {
        return reply_null();
    }
    if (auto granted = context.access.grant_file(*chosen); !granted) {
        return fail(granted.error());
    }
    if (auto copied = copy_file_replacing(source, *chosen); !copied) {
        return fail(copied.error());
    }
    return path_text(*chosen);
}

Reply save_asset_file(const CommandArgs& args, CommandContext& context) {
    constexpr const char* kTooLarge = "文件超过 32 MB 上限，暂不通过应用另存";
    const std::string_view data_url = args.string("dataUrl");
    if (data_url.size() > kDataUrlLengthLimit) {
        return fail(kTooLarge);
    }
    auto decoded = decode_data_url(data_url);
    if (!decoded) {
        return fail(kUnreadableContent);
    }
    if (decoded->bytes.size() > kInlineAssetLimit) {
        return fail(kTooLarge);
    }
    auto chosen =
        context.dialogs.show(save_asset_dialog(clean_asset_file_name(args.string("name")), args, context));
    if (!chosen) {
        return reply_null();
    }
    if (auto granted = context.access.grant_file(*chosen); !granted) {
        return fail(granted.error());
    }
    if (auto written = write_file_replacing(*chosen, decoded->bytes); !written) {
        return fail(written.error());
    }
    return path_text(*chosen);
}

} // namespace vistaloom
