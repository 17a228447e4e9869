#include "project/board_by_reference.h"

#include "base/huge_pages.h"
#include "base/json_parse.h"
#include "base/posix_file.h"
#include "project/container.h"
#include "project/data_url.h"
#include "project/json_text.h"
#include "project/snapshot_shape.h"
#include "project/zip_directory.h"
#include "project/zip_writer.h"

#include <libdeflate.h>
#include <simdjson.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unordered_map>

namespace vistaloom {

namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Content read through the general ZIP reader when it is asked for: entries of archives whose directory
// only that reader understands (ZIP64 and the like), and methods or encryption read nowhere else.
constexpr uint16_t kGeneralReader = 0xFFFF;

std::string json_parse_error(simdjson::error_code error) {
    return std::string("JSON 解析失败: ") + simdjson::error_message(error);
}

uint16_t get16(std::string_view bytes, uint64_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The entries of an archive as this reader sees them: from the directory parsed here where it is plain,
// otherwise as the general ZIP reader lists them.
class ArchiveEntries {
public:
    explicit ArchiveEntries(std::string_view bytes) : m_bytes(bytes) {
        m_directory = read_zip_directory(bytes);
        if (m_directory && check_zip_directory(bytes, *m_directory)) {
            m_directory.reset(); // the ordinary open has refused such a file already
        }
        if (m_directory) {
            for (const ZipDirectoryEntry& entry : m_directory->entries) {
                m_by_name.emplace(entry.name, &entry);
            }
            return;
        }
        zip_error_t error;
        zip_error_init(&error);
        if (zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error)) {
            m_zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
            if (m_zip == nullptr) {
                zip_source_free(source);
            }
        }
        zip_error_fini(&error);
    }
    ~ArchiveEntries() {
        if (m_zip != nullptr) {
            zip_discard(m_zip);
        }
    }
    ArchiveEntries(const ArchiveEntries&) = delete;
    ArchiveEntries& operator=(const ArchiveEntries&) = delete;

    // Where the named entry's content lies, with the texts of the ordinary open for a missing entry or
    // one over the size limit.
    std::expected<AssetSource, std::string> locate(std::string_view name) const {
        AssetSource source;
        source.entry_name = std::string(name);
        if (m_directory) {
            auto found = m_by_name.find(name);
            if (found == m_by_name.end()) {
                return std::unexpected("项目包缺少 " + source.entry_name);
            }
            const ZipDirectoryEntry& entry = *found->second;
            source.size = entry.size;
            if ((entry.method == kStored || entry.method == kDeflated) && (entry.flags & 1) == 0) {
                const uint64_t header = entry.local_header_offset;
                source.method = entry.method;
                // The directory check has made sure that the header and the data lie inside the file.
                source.data_offset = header + 30 + get16(m_bytes, header + 26) + get16(m_bytes, header + 28);
                source.compressed_size = entry.compressed_size;
                source.crc = entry.crc;
            } else {
                source.method = kGeneralReader;
            }
        } else {
            const zip_int64_t index =
                m_zip != nullptr ? zip_name_locate(m_zip, source.entry_name.c_str(), ZIP_FL_ENC_RAW) : -1;
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (index < 0 || zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
                return std::unexpected("项目包缺少 " + source.entry_name);
            }
            source.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
            source.method = kGeneralReader;
        }
        if (source.size > kMaxAssetBytes) {
            return std::unexpected("项目包内文件过大: " + source.entry_name + " (超过 128 MB)");
        }
        return source;
    }

private:
    std::string_view m_bytes;
    std::optional<ZipDirectory> m_directory;
    std::unordered_map<std::string_view, const ZipDirectoryEntry*> m_by_name;
    zip_t* m_zip = nullptr;
};

// Content that lies inline as a data URL (every asset of a plain JSON board) is served from memory.
std::optional<AssetSource> inline_source(simdjson::dom::object record) {
    std::string_view data_url;
    if (record["dataUrl"].get_string().get(data_url) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    auto decoded = decode_data_url(data_url);
    if (!decoded) {
        return std::nullopt; // not content this reader can serve: it travels as it is
    }
    AssetSource source;
    source.mime_type = std::move(decoded->mime_type);
    source.size = decoded->bytes.size();
    source.held = std::make_shared<const std::string>(std::move(decoded->bytes));
    return source;
}

// Decides each asset's source, in ascending order of asset id and stopping at the first failure as the
// ordinary open does, and writes the snapshot without the content that is served instead.
std::expected<std::string, std::string>
snapshot_by_reference(simdjson::dom::element root, const ArchiveEntries* archive, BoardFile& board) {
    std::map<std::string_view, simdjson::dom::object> records; // a repeated id: the first one counts
    simdjson::dom::object assets;
    if (root.is_object() && root["assets"].get_object().get(assets) == simdjson::SUCCESS) {
        for (auto [id, record] : assets) {
            simdjson::dom::object fields;
            if (record.get_object().get(fields) == simdjson::SUCCESS) {
                records.emplace(id, fields);
            }
        }
    }
    uint64_t total = 0;
    for (const auto& [id, fields] : records) {
        std::string_view file;
        std::optional<AssetSource> source;
        if (archive != nullptr && fields["file"].get_string().get(file) == simdjson::SUCCESS) {
            if (!is_asset_path(file)) {
                return std::unexpected("非法资源路径: " + std::string(file));
            }
            auto located = archive->locate(file);
            if (!located) {
                return std::unexpected(located.error());
            }
            source = std::move(*located);
            std::string_view mime;
            source->mime_type = fields["mimeType"].get_string().get(mime) == simdjson::SUCCESS
                                    ? std::string(mime)
                                    : std::string("application/octet-stream");
        } else {
            source = inline_source(fields);
        }
        if (!source) {
            continue;
        }
        total += source->size;
        if (archive != nullptr && total > kMaxBoardAssetBytes) {
            return std::unexpected(std::string("项目资源超过 384 MB 上限"));
        }
        board.sources().emplace(std::string(id), std::move(*source));
    }

    std::string out;
    JsonWriter writer(false);
    writer.set_object_hook([&](JsonWriter& self, std::string& text, const std::vector<std::string_view>& path,
                               simdjson::dom::object object, int depth) {
        if (path.size() != 1 || path[0] != "assets") {
            return false;
        }
        std::vector<JsonMember> members;
        for (auto [id, record] : object) {
            if (board.find(id) == nullptr || !record.is_object()) {
                members.push_back({id, record, {}});
                continue;
            }
            const simdjson::dom::object fields(record);
            members.push_back({id, record, [&self, fields, depth](std::string& t) {
                                   std::vector<JsonMember> kept;
                                   for (auto [key, value] : fields) {
                                       if (key != "file" && key != "dataUrl") {
                                           kept.push_back({key, value, {}});
                                       }
                                   }
                                   self.write_members(t, std::move(kept), depth + 1);
                               }});
        }
        self.write_members(text, std::move(members), depth);
        return true;
    });
    writer.write(out, root);
    if (auto shape = validate_snapshot_shape(root); !shape) {
        return std::unexpected(shape.error());
    }
    return out;
}

// A buffer of `size` bytes filled by `fill`, which answers whether it filled all of them. Pictures run
// to a hundred megabytes: the buffer is neither zero-filled first nor backed by fresh 4 KiB pages.
template <typename Fill> std::optional<std::string> filled_buffer(uint64_t size, Fill fill) {
    std::string buffer;
    buffer.reserve(size);
    advise_huge_pages(buffer.data(), buffer.capacity());
    bool ok = true;
    buffer.resize_and_overwrite(size, [&](char* data, size_t n) {
        ok = fill(data, n);
        return n;
    });
    if (!ok) {
        return std::nullopt;
    }
    return buffer;
}

std::string damaged_text(const AssetSource& source) {
    return "资源已损坏: " + source.entry_name;
}

std::string changed_text(const AssetSource& source) {
    return "项目文件在打开后被改动: " + source.entry_name;
}

} // namespace

const AssetSource* BoardFile::find(std::string_view id) const {
    auto found = m_sources.find(id);
    return found == m_sources.end() ? nullptr : &found->second;
}

std::expected<std::shared_ptr<const std::string>, std::string>
BoardFile::content(const AssetSource& source) const {
    if (source.held) {
        return source.held;
    }
    if (source.method == kGeneralReader) {
        auto read = read_container_entry(m_file->bytes(), source.entry_name);
        if (!read) {
            return std::unexpected(read.error());
        }
        return std::make_shared<const std::string>(std::move(*read));
    }
    // Read from the open file rather than through the mapping: a file cut short in place (a save whose
    // rename failed writes the path directly) fails a read, where touching the mapping past its new end
    // would kill the process.
    const int fd = m_file->fd();
    const auto read_stored = [&](char* into, size_t size) {
        const auto read = pread_full(fd, into, size, source.data_offset);
        return read && *read == size;
    };
    std::optional<std::string> bytes;
    if (source.method == kStored) {
        if (source.compressed_size != source.size) {
            return std::unexpected(damaged_text(source));
        }
        bytes = filled_buffer(source.size, read_stored);
        if (!bytes) {
            return std::unexpected(changed_text(source));
        }
    } else {
        auto stored = filled_buffer(source.compressed_size, read_stored);
        if (!stored) {
            return std::unexpected(changed_text(source));
        }
        bytes = filled_buffer(source.size, [&](char* into, size_t size) {
            libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
            if (inflater == nullptr) {
                return false;
            }
            size_t produced = 0;
            const libdeflate_result result = libdeflate_deflate_decompress(
                inflater, stored->data(), stored->size(), into, size, &produced);
            libdeflate_free_decompressor(inflater);
            return result == LIBDEFLATE_SUCCESS && produced == size;
        });
        if (!bytes) {
            return std::unexpected(damaged_text(source));
        }
    }
    if (crc32_update(0, *bytes) != source.crc) {
        return std::unexpected(damaged_text(source) + " (内容与校验和不符)");
    }
    return std::make_shared<const std::string>(std::move(*bytes));
}

std::expected<BoardByReference, std::string> open_board_by_reference(const std::string& path,
                                                                     bool check_extension) {
    if (check_extension) {
        const std::string name = std::filesystem::path(path).filename().string();
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "vistaloom") {
            return std::unexpected(std::string("只能打开 .vistaloom 项目文件"));
        }
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected("找不到文件: " + system_error_text(errno));
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxProjectFileBytes) {
        return std::unexpected(std::string("项目文件超过 500 MB 上限"));
    }
    // Not prefaulted: only the directory and project.json are read now.
    auto file = std::make_unique<MappedFile>(path, false);
    if (!file->ok()) {
        return std::unexpected(file->error());
    }
    const std::string_view bytes = file->bytes();
    if (bytes.size() > kMaxProjectFileBytes) {
        return std::unexpected(std::string("项目文件超过 500 MB 上限")); // grew since it was looked at
    }
    auto board = std::make_shared<BoardFile>(std::move(file));
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    std::expected<std::string, std::string> snapshot;
    if (looks_like_container(bytes)) {
        // The ordinary reader opens the archive and reads project.json, with its checks and texts.
        auto project = read_container_entry(bytes, "project.json");
        if (!project) {
            return std::unexpected(project.error());
        }
        if (auto error = parse_json(parser, *project).get(root); error) {
            return std::unexpected(json_parse_error(error));
        }
        const ArchiveEntries archive(bytes);
        snapshot = snapshot_by_reference(root, &archive, *board);
    } else {
        if (auto error = parse_json(parser, bytes.data(), bytes.size()).get(root); error) {
            return std::unexpected(json_parse_error(error));
        }
        snapshot = snapshot_by_reference(root, nullptr, *board);
    }
    if (!snapshot) {
        return std::unexpected(snapshot.error());
    }
    return BoardByReference{std::move(*snapshot), std::move(board)};
}

} // namespace vistaloom
