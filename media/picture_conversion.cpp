/*
 * Imports a picture the user handed over: checks access, reads the file within the read limit,
 * converts it by its content to JPEG or PNG (or passes a JPEG or PNG through), and answers with a
 * data URL. convert_import_picture runs these steps in that order and releases the raw bytes
 * before building the answer, so the file, the converted picture and the base64 text are not all
 * held at once. The answer is written directly into one string of exact size, with only the name
 * and types passed through JSON encoding.
 */
#include "media/picture_conversion.h"

#include "base/posix_file.h"
#include "media/asset_commands.h"
#include "media/heif_decoding.h"
#include "media/picture_codec.h"
#include "media/tiff_decoding.h"
#include "project/base64.h"
#include "project/file_names.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace vistaloom {

namespace {

std::expected<std::string, std::string> read_picture_file(const std::string& path) {
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; O_CLOEXEC keeps the descriptor
    // out of child processes.
    const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
        return std::unexpected("读取文件失败: " + system_error_text(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return std::unexpected("读取文件失败: " + system_error_text(errno));
    }
    // A device or pipe under a picture's name would never end; only files are read.
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(std::string("读取文件失败: 不是普通文件"));
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    // The size is checked before anything is allocated, so an oversized file costs no memory.
    if (size > kPictureReadLimit) {
        return std::unexpected(std::string("图片超过 128 MB 上限"));
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    const auto read = read_full(file.get(), bytes.data(), bytes.size());
    if (!read) {
        return std::unexpected("读取文件失败: " + system_error_text(read.error()));
    }
    bytes.resize(*read); // the file shrank since it was measured
    return bytes;
}

} // namespace

std::expected<ConvertedPicture, std::string> convert_picture(std::string_view picture, uint64_t pixel_limit) {
    // Content decides the kind, in this order: TIFF, HEIF, JPEG's start-of-image marker, PNG's
    // signature; anything else is refused.
    if (conversion::is_tiff(picture)) {
        return conversion::convert_tiff(picture, pixel_limit);
    }
    if (conversion::is_heif(picture)) {
        return conversion::convert_heif(picture, pixel_limit);
    }
    // Pictures given a HEIC or TIFF name that the web view decodes as they are.
    if (picture.starts_with("\xff\xd8\xff")) {
        // Passed through unchanged, with the same type as both result and source.
        return ConvertedPicture{std::string(picture), "image/jpeg", "image/jpeg"};
    }
    if (picture.starts_with("\x89PNG\r\n\x1a\n")) {
        return ConvertedPicture{std::string(picture), "image/png", "image/png"};
    }
    return conversion::undecodable("不是 HEIC、HEIF 或 TIFF 图片");
}

Reply convert_import_picture(const CommandArgs& args, CommandContext& context) {
    const std::string path(args.string("path"));
    // Access is checked before the file is opened.
    if (auto access = context.access.ensure_file_access(path); !access) {
        return fail(access.error());
    }
    auto bytes = read_picture_file(path);
    if (!bytes) {
        return fail(bytes.error());
    }
    auto converted = convert_picture(*bytes);
    // The raw file is released now, before the answer is built, to lower peak memory.
    bytes->clear();
    bytes->shrink_to_fit();
    if (!converted) {
        return fail(converted.error());
    }
    const bool png = converted->mime_type == "image/png";
    // The name is the file's stem with the extension of the converted type, so a picture passed
    // through as JPEG becomes ".jpg".
    const std::string name = file_stem_name(path) + (png ? ".png" : ".jpg");
    // Written directly: the picture's base64 goes straight into the answer, the rest through JSON.
    const std::string head = "{\"dataUrl\":\"data:" + converted->mime_type + ";base64,";
    const std::string tail = "\",\"mimeType\":" + nlohmann::json(converted->mime_type).dump() +
                             ",\"name\":" + nlohmann::json(name).dump() +
                             ",\"convertedFrom\":" + nlohmann::json(converted->source_type).dump() + "}";
    std::string answer;
    // The exact length is computed first; the lambda returns the bytes actually written, which
    // becomes the answer's final length.
    answer.resize_and_overwrite(head.size() + base64_encoded_size(converted->bytes.size()) + tail.size(),
                                [&](char* out, size_t) {
                                    std::memcpy(out, head.data(), head.size());
                                    size_t at = head.size();
                                    at += base64_encode_into(converted->bytes, out + at);
                                    std::memcpy(out + at, tail.data(), tail.size());
                                    return at + tail.size();
                                });
    return answer;
}

} // namespace vistaloom
