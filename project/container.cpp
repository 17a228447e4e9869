#include "project/container.h"

#include "base/huge_pages.h"
#include "base/json_parse.h"
#include "base/posix_file.h"
#include "project/base64.h"
#include "project/data_url.h"
#include "project/json_text.h"
#include "project/mapped_file.h"
#include "project/media_types.h"
#include "project/snapshot_shape.h"
#include "project/zip_directory.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vistaloom {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetsPrefix = "assets/";
constexpr size_t kMaxInitialReadBuffer = size_t{8} << 20;

// --- reading entries -----------------------------------------------------------------------------

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// The ZIP reader's failures in the interface's language: one sentence, its reason once. Failures that
// carry a system error (reading, memory) keep the reader's own text as that reason.
std::string zip_failure_text(zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
        return "项目文件已损坏: 不是有效的 ZIP 压缩包";
    case ZIP_ER_INCONS:
        return "项目文件已损坏: ZIP 压缩包的目录与内容不一致";
    case ZIP_ER_EXISTS:
        return "项目文件已损坏: ZIP 压缩包中有重名的条目";
    case ZIP_ER_CRC:
        return std::string(kChecksumMismatchText);
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return "项目文件已损坏: 压缩的内容无法解开";
    case ZIP_ER_EOF:
        return "项目文件已损坏: 文件提前结束";
    case ZIP_ER_COMPNOTSUPP:
        return "无法读取项目文件: 不支持其中的压缩方式";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return "无法读取项目文件: 其中的内容已加密";
    default:
        return "无法读取项目文件: " + std::string(zip_error_strerror(error));
    }
}

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_failure_text(&error);
    zip_error_fini(&error);
    return text;
}

std::string zip_file_failure_text(zip_file_t* file) {
    return zip_failure_text(zip_file_get_error(file));
}

std::expected<ZipPtr, std::string> open_zip(std::string_view bytes, int flags) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string text = zip_failure_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        std::string text = zip_failure_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_error_fini(&error);
    return ZipPtr(archive);
}

// Whether the ZIP reader lists exactly the entries parsed here, in the same order.
bool reader_lists(zip_t* archive, const ZipDirectory& directory) {
    if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(directory.entries.size())) {
        return false;
    }
    constexpr zip_uint64_t kNeeded =
        ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const ZipDirectoryEntry& entry = directory.entries[i];
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & kNeeded) != kNeeded ||
            std::string_view(stat.name) != entry.name || stat.comp_method != entry.method ||
            stat.size != entry.size || stat.comp_size != entry.compressed_size || stat.crc != entry.crc) {
            return false;
        }
    }
    return true;
}

// An archive open for reading, with its directory as parsed here when the reader lists the same.
struct OpenArchive {
    ZipPtr zip;
    std::optional<ZipDirectory> directory;
};

// The ZIP reader's own consistency pass refuses entries whose local header sets the data-descriptor flag
// yet still declares sizes, which is how Info-ZIP writes to a pipe and how libarchive (bsdtar, the tar
// of Windows) always writes; every other reader takes them. It also reads each local header through
// its I/O layer (0.04 s for 300 pictures on a quiet machine, ten times that under load). Where the
// directory is plain, the same comparisons are made here on the bytes, with that one difference, and
// the reader opens without its pass; anything else (ZIP64, several end records, a directory that does
// not fill its room) is left to the reader's pass.
std::expected<OpenArchive, std::string> open_archive(std::string_view bytes) {
    if (auto directory = read_zip_directory(bytes)) {
        if (auto fault = check_zip_directory(bytes, *directory)) {
            switch (*fault) {
            case ArchiveFault::NotAnArchive:
                return std::unexpected(zip_error_text(ZIP_ER_NOZIP));
            case ArchiveFault::Inconsistent:
                return std::unexpected(zip_error_text(ZIP_ER_INCONS));
            case ArchiveFault::DuplicateName:
                return std::unexpected(zip_error_text(ZIP_ER_EXISTS));
            }
        }
        auto archive = open_zip(bytes, ZIP_RDONLY);
        if (!archive) {
            return std::unexpected(archive.error());
        }
        if (reader_lists(archive->get(), *directory)) {
            return OpenArchive{std::move(*archive), std::move(directory)};
        }
    }
    auto archive = open_zip(bytes, ZIP_RDONLY | ZIP_CHECKCONS);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    return OpenArchive{std::move(*archive), std::nullopt};
}

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Reads one entry with both the declared and the actual size held to the asset limit; the checksum is
// checked by the reader when the read reaches the end.
std::expected<std::string, std::string> read_entry(zip_t* archive, zip_int64_t index, std::string_view name) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        return std::unexpected("项目包缺少 " + std::string(name));
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kMaxAssetBytes) {
        return std::unexpected("项目包内文件过大: " + std::string(name) + " (超过 128 MB)");
    }
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        return std::unexpected("项目包缺少 " + std::string(name));
    }
    std::string bytes;
    const size_t declared = (stat.valid & ZIP_STAT_SIZE) != 0 ? static_cast<size_t>(stat.size) : 0;
    bytes.resize(std::max<size_t>(std::min(declared, kMaxInitialReadBuffer), 4096));
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // Full: see whether anything follows before doubling the buffer for it.
            char probe[4096];
            const zip_int64_t n = zip_fread(file.get(), probe, sizeof probe);
            if (n < 0) {
                return std::unexpected(zip_file_failure_text(file.get()));
            }
            if (n == 0) {
                break;
            }
            if (filled + static_cast<size_t>(n) > kMaxAssetBytes) {
                return std::unexpected("项目包内文件读取超限: " + std::string(name));
            }
            bytes.resize(std::min<size_t>(std::max(bytes.size() * 2, filled + static_cast<size_t>(n)),
                                          kMaxAssetBytes + 1));
            std::memcpy(bytes.data() + filled, probe, static_cast<size_t>(n));
            filled += static_cast<size_t>(n);
            continue;
        }
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            return std::unexpected(zip_file_failure_text(file.get()));
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<size_t>(n);
    }
    if (filled > kMaxAssetBytes) {
        return std::unexpected("项目包内文件读取超限: " + std::string(name));
    }
    bytes.resize(filled);
    return bytes;
}

std::expected<std::string, std::string> read_zip_entry(zip_t* archive, std::string_view name) {
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive, key.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return std::unexpected("项目包缺少 " + key);
    }
    return read_entry(archive, index, name);
}

std::string json_parse_error(simdjson::error_code error) {
    return std::string("JSON 解析失败: ") + simdjson::error_message(error);
}

// --- previous content ----------------------------------------------------------------------------

// Content taken over from the file being replaced: a view into that file where its entry is stored
// as it is (the usual case), or a copy read through the general reader.
struct PreviousAsset {
    std::string entry_name;
    std::string owned;
    std::string_view external;
    bool is_owned = false;
    std::optional<uint32_t> crc; // the entry's recorded checksum, for a view into the previous file
    // A view is checked against its checksum only when written (alongside the write, see
    // write_prepared_project); content read through the general reader was checked by it.
    bool checked = true;

    // Computed on each use: a moved string may keep its bytes elsewhere.
    std::string_view bytes() const { return is_owned ? std::string_view(owned) : external; }
};

PreviousAsset owned_asset(std::string name, std::string bytes) {
    return PreviousAsset{std::move(name), std::move(bytes), {}, true, std::nullopt};
}

// What the previous file holds for the assets of the board replacing it.
struct PreviousAssets {
    struct Held {
        PreviousAsset* content = nullptr;
        std::string mime_type; // the type its record in the previous file gives, if any
    };
    std::map<std::string, PreviousAsset, std::less<>> entries; // by entry name: each entry read once
    std::map<std::string, Held, std::less<>> by_id;
    // Asset id → an entry the previous file holds for it but that this reader cannot decode (a method
    // it lacks, encryption): other programs may still read it, so a save must not drop it.
    std::map<std::string, std::string, std::less<>> undecodable;
};

// The entry this writer stores an asset's content under: "assets/<id>.<ext>", the extension by media type.
std::string asset_entry_name(std::string_view id, std::string_view mime_type) {
    return std::string(kAssetsPrefix) + std::string(id) + "." + std::string(extension_for_mime(mime_type));
}

// Ids this program makes are a prefix, a time and a random part joined by "_": letters, digits, "_"
// and "-" only. Such an id names its entry as it is; any other (a path like "../../evil", an empty id,
// control characters or NUL, ids from other programs) would make a name the reader refuses or one
// that leaves "assets/" when unpacked.
bool is_safe_asset_id(std::string_view id) {
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

// Fresh names are "assets/asset.<16 random letters and digits>.<ext>": the "." keeps their key from
// ever equalling a safe id, so no id's own entry can take the same name.
constexpr std::string_view kFreshStemPrefix = "asset.";
constexpr size_t kFreshRandomLength = 16;

bool is_fresh_stem(std::string_view key) {
    return key.size() == kFreshStemPrefix.size() + kFreshRandomLength && key.starts_with(kFreshStemPrefix) &&
           std::ranges::all_of(key.substr(kFreshStemPrefix.size()),
                               [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::string fresh_entry_name(std::string_view mime_type) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string stem(kFreshStemPrefix);
    for (size_t i = 0; i < kFreshRandomLength; ++i) {
        stem += digits[random() % digits.size()];
    }
    return asset_entry_name(stem, mime_type);
}

// The asset id an entry name stands for: "assets/<id>.<ext>" gives <id>.
std::optional<std::string_view> asset_key(std::string_view name) {
    if (name.size() < 7 || !name.starts_with(kAssetsPrefix) || name.ends_with('/')) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(kAssetsPrefix.size());
    const size_t dot = rest.rfind('.');
    if (rest.empty() || dot == 0) {
        return std::nullopt;
    }
    return dot == std::string_view::npos ? rest : rest.substr(0, dot);
}

class PreviousEntryReader {
public:
    enum class Outcome { Content, Damaged, Undecodable };

    PreviousEntryReader(std::string_view bytes, const OpenArchive& archive, PreviousAssets& table)
        : m_bytes(bytes), m_archive(archive), m_table(table) {}

    // Entry `index`, read once however many records name it: a view into the previous file where it is
    // stored as it is (checked against its checksum when written), otherwise a copy read through the
    // ZIP reader, which checks it.
    std::pair<Outcome, PreviousAsset*> read(zip_uint64_t index, std::string_view name) {
        if (auto seen = m_outcomes.find(index); seen != m_outcomes.end()) {
            return seen->second;
        }
        return m_outcomes[index] = read_once(index, name);
    }

private:
    std::pair<Outcome, PreviousAsset*> read_once(zip_uint64_t index, std::string_view name) {
        if (m_archive.directory) {
            const ZipDirectoryEntry& entry = m_archive.directory->entries[index];
            if (entry.size > kMaxAssetBytes) {
                return {Outcome::Damaged, nullptr};
            }
            if (auto content = stored_entry_content(m_bytes, entry, false)) {
                if (!*content) {
                    return {Outcome::Damaged, nullptr};
                }
                return {Outcome::Content,
                        keep(PreviousAsset{std::string(name), {}, **content, false, entry.crc, false})};
            }
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_archive.zip.get(), index, 0, &stat) == 0 &&
            (((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) ||
             ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 &&
              zip_compression_method_supported(stat.comp_method, 0) == 0))) {
            return {Outcome::Undecodable, nullptr};
        }
        auto bytes = read_entry(m_archive.zip.get(), static_cast<zip_int64_t>(index), name);
        if (!bytes) {
            return {Outcome::Damaged, nullptr}; // damaged or over the limit: nothing to take over
        }
        return {Outcome::Content, keep(owned_asset(std::string(name), std::move(*bytes)))};
    }

    PreviousAsset* keep(PreviousAsset asset) {
        std::string name = asset.entry_name;
        return &m_table.entries.insert_or_assign(std::move(name), std::move(asset)).first->second;
    }

    std::string_view m_bytes;
    const OpenArchive& m_archive;
    PreviousAssets& m_table;
    std::map<zip_uint64_t, std::pair<Outcome, PreviousAsset*>> m_outcomes;
};

PreviousAssets previous_container_assets(std::string_view previous) {
    PreviousAssets table;
    auto archive = open_archive(previous);
    if (!archive) {
        return table;
    }
    PreviousEntryReader reader(previous, *archive, table);
    using Outcome = PreviousEntryReader::Outcome;

    // Entries this writer made are found by their names, "assets/<id>.<ext>".
    const zip_int64_t count = zip_get_num_entries(archive->zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw_name = zip_get_name(archive->zip.get(), index, ZIP_FL_ENC_RAW);
        if (raw_name == nullptr) {
            continue;
        }
        const std::string_view name(raw_name);
        auto key = asset_key(name);
        if (!key) {
            continue;
        }
        // A later entry with the same key replaces an earlier one.
        switch (auto [outcome, content] = reader.read(index, name); outcome) {
        case Outcome::Content:
            table.by_id.insert_or_assign(std::string(*key), PreviousAssets::Held{content, {}});
            break;
        case Outcome::Undecodable:
            table.undecodable.emplace(std::string(*key), std::string(name));
            break;
        case Outcome::Damaged:
            break;
        }
    }

    // Other writers name entries as they like ("assets/photos/IMG_0001.JPG"); what an asset shows is
    // the entry its record names, so where the previous board names one, that is its content.
    auto project = read_zip_entry(archive->zip.get(), "project.json");
    if (!project) {
        return table;
    }
    simdjson::dom::parser parser;
    simdjson::dom::object assets;
    if (parse_json(parser, *project).get_object()["assets"].get_object().get(assets) != simdjson::SUCCESS) {
        return table;
    }
    std::set<std::string_view> seen; // a repeated id: the first record is the one the reader restores
    for (auto [id, record] : assets) {
        std::string_view file;
        if (!seen.insert(id).second || record["file"].get_string().get(file) != simdjson::SUCCESS ||
            !is_asset_path(file)) {
            continue;
        }
        const std::string name(file);
        const zip_int64_t index = zip_name_locate(archive->zip.get(), name.c_str(), ZIP_FL_ENC_RAW);
        if (index < 0) {
            continue; // names nothing: the previous board never held this asset
        }
        const std::string key(id);
        switch (auto [outcome, content] = reader.read(static_cast<zip_uint64_t>(index), file); outcome) {
        case Outcome::Content: {
            std::string_view mime_type;
            if (record["mimeType"].get_string().get(mime_type) != simdjson::SUCCESS) {
                mime_type = {};
            }
            table.by_id.insert_or_assign(key, PreviousAssets::Held{content, std::string(mime_type)});
            table.undecodable.erase(key);
            break;
        }
        case Outcome::Undecodable:
            table.by_id.erase(key);
            table.undecodable.insert_or_assign(key, name);
            break;
        case Outcome::Damaged:
            // Left behind like any damaged content, never replaced by another entry's.
            table.by_id.erase(key);
            table.undecodable.erase(key);
            break;
        }
    }
    return table;
}

// A plain JSON board holds its assets inline; their content is taken over the same way.
PreviousAssets previous_inline_assets(std::string_view previous) {
    PreviousAssets table;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parse_json(parser, previous.data(), previous.size()).get(root) != simdjson::SUCCESS) {
        return table;
    }
    simdjson::dom::object assets;
    if (root["assets"].get_object().get(assets) != simdjson::SUCCESS) {
        return table;
    }
    for (auto [id, record] : assets) {
        std::string_view data_url;
        if (record["dataUrl"].get_string().get(data_url) != simdjson::SUCCESS) {
            continue;
        }
        auto decoded = decode_data_url(data_url);
        if (!decoded || decoded->bytes.size() > kMaxAssetBytes) {
            continue;
        }
        std::string name = asset_entry_name(id, decoded->mime_type);
        PreviousAsset& content =
            table.entries.insert_or_assign(name, owned_asset(name, std::move(decoded->bytes))).first->second;
        table.by_id.insert_or_assign(std::string(id), PreviousAssets::Held{&content, {}});
    }
    return table;
}

// --- packing -------------------------------------------------------------------------------------

struct StoredAsset {
    std::string entry_name;
    std::string_view base64;           // inline content, decoded while it is written
    PreviousAsset* previous = nullptr; // content taken over from the previous file
    uint64_t size = 0;
    std::string asset_id;
    std::shared_ptr<const StagedBytes> staged; // content the page staged before the save
};

struct AssetPlan {
    std::string file;                     // the entry name, empty when nothing is stored
    std::optional<std::string> mime_type; // added when the record has none
};

// Decodes base64 in pieces into a small reusable buffer, so a 100 MB picture is never held twice.
class ChunkedDecoder {
public:
    explicit ChunkedDecoder(std::string_view base64) : m_rest(base64) {}
    std::expected<std::string_view, std::string> next() {
        constexpr size_t kChunkChars = size_t{1} << 18; // a multiple of 4
        const std::string_view piece = m_rest.substr(0, kChunkChars);
        m_rest.remove_prefix(piece.size());
        // Each piece is decoded as if it ended the text; padding belongs only at the real end.
        if (!m_rest.empty() && piece.ends_with('=')) {
            return std::unexpected(std::string("base64 末尾的填充无效"));
        }
        m_buffer.resize(base64_decoded_size(piece));
        auto written = base64_decode_into(piece, m_buffer.data());
        if (!written) {
            return std::unexpected(written.error());
        }
        return std::string_view(m_buffer.data(), *written);
    }

private:
    std::string_view m_rest;
    std::string m_buffer;
};

// A payload is checked in full before its entry is started, so a fault near its end cannot leave a
// half-written entry behind.
bool base64_is_valid(std::string_view base64) {
    if (base64.size() % 4 != 0) {
        return false;
    }
    ChunkedDecoder decoder(base64);
    size_t remaining = base64.size();
    while (remaining > 0) {
        auto piece = decoder.next();
        if (!piece) {
            return false;
        }
        remaining -= std::min<size_t>(remaining, size_t{1} << 18);
    }
    return true;
}

std::string manifest_json(int64_t saved_at) {
    std::string out = "{\n  \"container\": \"zip\",\n  \"container_version\": 1,\n  \"format\": \"";
    out += board_format;
    out += "\",\n  \"saved_at\": \"";
    out += std::to_string(saved_at < 0 ? 0 : saved_at);
    out += "\",\n  \"tool\": \"vistaloom\"\n}";
    return out;
}

// The entry name for new content of asset `id`: made from the id where it is safe, else a fresh name
// not yet used in this container (recorded in the asset's `file`, which is how the reader finds it).
std::string new_entry_name(std::string_view id, std::string_view mime_type,
                           const std::set<std::string>& used) {
    if (is_safe_asset_id(id)) {
        return asset_entry_name(id, mime_type);
    }
    std::string name;
    do {
        name = fresh_entry_name(mime_type);
    } while (used.contains(name));
    return name;
}

// The entry name for content taken over. An entry this writer made keeps its name, also where the
// table would now give another extension (and a fresh name stays the same from save to save); one
// another program named is stored the way this writer names entries, so that the file reads as its own.
std::string taken_over_entry_name(std::string_view id, const std::string& old_name,
                                  std::string_view mime_type, const std::set<std::string>& used) {
    const auto key = asset_key(old_name);
    const bool own = is_safe_asset_id(id) ? key == id : key && is_fresh_stem(*key);
    if (own && !used.contains(old_name)) {
        return old_name;
    }
    return new_entry_name(id, mime_type.empty() ? unknown_mime_type : mime_type, used);
}

// Everything a container needs, decided and checked before the first byte is written: the JSON
// entries, and which content each asset entry takes (inline payloads are still views into the
// snapshot, content taken over from the previous file is owned here).
class PreparedProject {
public:
    PreparedProject();
    PreparedProject(PreparedProject&&) noexcept;
    PreparedProject& operator=(PreparedProject&&) noexcept;
    ~PreparedProject();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

struct PreparedProject::Impl {
    std::string manifest;
    std::string project_json;
    PreviousAssets previous; // owns content taken over
    std::vector<StoredAsset> stored;
    const char* previous_start = nullptr; // where the previous file's bytes begin in memory
    int previous_fd = -1;                 // the previous file, open, when the caller has it
    std::vector<std::string> damaged;     // asset ids whose previous content failed its checksum
};

PreparedProject::PreparedProject() : m_impl(std::make_unique<Impl>()) {}
PreparedProject::PreparedProject(PreparedProject&&) noexcept = default;
PreparedProject& PreparedProject::operator=(PreparedProject&&) noexcept = default;
PreparedProject::~PreparedProject() = default;

// Plans a container; `previous` is no longer needed afterwards. Fails with the packing texts. `resolve`
// turns markers of strings lifted out of the request back into their text. An asset record without a
// data URL but with `"staged": "<ref>"` takes the content `staged` finds for that reference, stored
// exactly as the same bytes sent inline would be; a reference it does not find fails the plan.
std::expected<PreparedProject, std::string>
prepare_project(simdjson::dom::element snapshot, std::optional<std::string_view> previous, int64_t saved_at,
                PackLimits limits, const StringResolver& resolve, std::span<const std::string> not_taken_over,
                const StagedLookup& staged) {
    PreparedProject prepared;
    PreviousAssets& previous_assets = prepared.m_impl->previous;
    if (previous) {
        previous_assets = looks_like_container(*previous) ? previous_container_assets(*previous)
                                                          : previous_inline_assets(*previous);
        prepared.m_impl->previous_start = previous->data();
    }
    for (const std::string& id : not_taken_over) {
        previous_assets.by_id.erase(id);
    }

    // Decide, in ascending order of asset id, what each asset stores.
    std::map<std::string_view, AssetPlan> plans;
    std::vector<StoredAsset>& stored = prepared.m_impl->stored;
    std::set<std::string> used_names; // every entry name is written once
    uint64_t total = 0;
    simdjson::dom::object assets;
    const bool has_assets =
        snapshot.is_object() && snapshot["assets"].get_object().get(assets) == simdjson::SUCCESS;
    if (has_assets) {
        std::vector<std::pair<std::string_view, simdjson::dom::element>> records;
        std::set<std::string_view> seen; // a repeated id: the first record is the one written
        for (auto [id, record] : assets) {
            if (seen.insert(id).second) {
                records.emplace_back(id, record);
            }
        }
        std::stable_sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (auto& [id, record] : records) {
            if (!record.is_object()) {
                continue;
            }
            AssetPlan plan;
            std::string_view data_url;
            std::optional<DataUrlParts> parts;
            const bool sends_data_url = record["dataUrl"].get_string().get(data_url) == simdjson::SUCCESS;
            if (sends_data_url) {
                parts = parse_data_url(resolve ? resolve(data_url) : data_url);
                if (parts && !base64_is_valid(parts->payload)) {
                    parts.reset();
                }
            }
            // Content sent inline is taken as sent, whatever else the record names.
            std::string_view staged_ref;
            const bool sends_staged = (!sends_data_url || data_url.empty()) &&
                                      record["staged"].get_string().get(staged_ref) == simdjson::SUCCESS;
            if (sends_staged) {
                auto content = staged ? staged(staged_ref) : nullptr;
                if (!content) {
                    return std::unexpected(std::string(kStagedContentGoneText));
                }
                const uint64_t size = content->bytes.size();
                if (size > limits.asset_bytes) {
                    return std::unexpected(std::string("单个资源超过 128 MB 上限"));
                }
                total += size;
                if (total > limits.board_asset_bytes) {
                    return std::unexpected(std::string("项目资源超过 384 MB 上限"));
                }
                std::string_view mime_type;
                if (record["mimeType"].get_string().get(mime_type) != simdjson::SUCCESS) {
                    mime_type = content->mime_type;
                }
                plan.file = new_entry_name(id, mime_type, used_names);
                if (record["mimeType"].error() == simdjson::NO_SUCH_FIELD) {
                    plan.mime_type = content->mime_type;
                }
                stored.push_back({plan.file, {}, nullptr, size, std::string(id), std::move(content)});
            } else if (parts) {
                const uint64_t size = base64_decoded_size(parts->payload);
                if (size > limits.asset_bytes) {
                    return std::unexpected(std::string("单个资源超过 128 MB 上限"));
                }
                total += size;
                if (total > limits.board_asset_bytes) {
                    return std::unexpected(std::string("项目资源超过 384 MB 上限"));
                }
                plan.file = new_entry_name(id, parts->mime_type, used_names);
                if (record["mimeType"].error() == simdjson::NO_SUCH_FIELD) {
                    plan.mime_type = std::string(parts->mime_type);
                }
                stored.push_back({plan.file, parts->payload, nullptr, size, std::string(id), nullptr});
            } else if (auto old = previous_assets.by_id.find(id); old != previous_assets.by_id.end()) {
                PreviousAsset& content = *old->second.content;
                total += content.bytes().size();
                if (total > limits.board_asset_bytes) {
                    return std::unexpected(std::string("项目资源超过 384 MB 上限"));
                }
                std::string_view mime_type;
                if (record["mimeType"].get_string().get(mime_type) != simdjson::SUCCESS) {
                    mime_type = old->second.mime_type;
                }
                plan.file = taken_over_entry_name(id, content.entry_name, mime_type, used_names);
                stored.push_back({plan.file, {}, &content, content.bytes().size(), std::string(id), nullptr});
            } else if (auto held = previous_assets.undecodable.find(id);
                       held != previous_assets.undecodable.end()) {
                // Writing the board without it would lose content that other programs can still read.
                return std::unexpected("无法读取原文件中的 " + held->second +
                                       " (不支持的压缩或加密方式)，为避免丢失内容未保存");
            }
            if (!plan.file.empty()) {
                used_names.insert(plan.file);
            }
            plans.insert_or_assign(id, std::move(plan));
        }
    }

    JsonWriter writer(true);
    writer.set_string_resolver(resolve);
    writer.set_object_hook([&](JsonWriter& self, std::string& out, const std::vector<std::string_view>& path,
                               simdjson::dom::object object, int depth) {
        if (path.size() != 1 || path[0] != "assets") {
            return false;
        }
        std::vector<JsonMember> members;
        for (auto [id, record] : object) {
            auto plan = plans.find(id);
            if (plan == plans.end() || !record.is_object()) {
                members.push_back({id, record, {}});
                continue;
            }
            const simdjson::dom::object fields(record);
            members.push_back({id, record, [&self, fields, plan = &plan->second, depth](std::string& text) {
                                   std::vector<JsonMember> rewritten;
                                   for (auto [key, value] : fields) {
                                       // A staging reference means nothing once the content is in the file; a
                                       // `file` naming no content stored here would make the board one the
                                       // reader refuses.
                                       if (key == "dataUrl" || key == "staged" || key == "file") {
                                           continue;
                                       }
                                       rewritten.push_back({key, value, {}});
                                   }
                                   if (!plan->file.empty()) {
                                       rewritten.push_back({"file", {}, [plan](std::string& t) {
                                                                append_json_string(t, plan->file);
                                                            }});
                                   }
                                   if (plan->mime_type) {
                                       rewritten.push_back({"mimeType", {}, [plan](std::string& t) {
                                                                append_json_string(t, *plan->mime_type);
                                                            }});
                                   }
                                   self.write_members(text, std::move(rewritten), depth + 1);
                               }});
        }
        self.write_members(out, std::move(members), depth);
        return true;
    });
    writer.write(prepared.m_impl->project_json, snapshot);
    prepared.m_impl->manifest = manifest_json(saved_at);
    return prepared;
}

// Copies content that is still a view into the previous file, before that file is overwritten in place.
void own_previous_content(PreparedProject& prepared) {
    for (auto& [name, asset] : prepared.m_impl->previous.entries) {
        if (!asset.is_owned) {
            asset.owned.assign(asset.external);
            asset.is_owned = true;
        }
    }
}

// The previous file is open as `fd`: content taken over is copied from it inside the kernel.
void copy_previous_content_from(PreparedProject& prepared, int fd) {
    prepared.m_impl->previous_fd = fd;
}

// The ids of the unchecked content taken over whose bytes do not match the checksum recorded for them.
// Marks the content as checked.
// The checksum of content taken over. Content still in the previous file is read from it through a
// small buffer: faulting 300 MB of the mapping in costs several times the copy.
uint32_t checksum_of(const PreviousAsset& asset, const PreparedProject::Impl& project) {
    if (asset.is_owned || project.previous_fd < 0 || project.previous_start == nullptr) {
        return crc32_update(0, asset.bytes());
    }
    std::string buffer(size_t{256} << 10, '\0');
    auto offset = static_cast<uint64_t>(asset.external.data() - project.previous_start);
    uint64_t left = asset.external.size();
    uint32_t crc = 0;
    while (left > 0) {
        const auto n = pread_full(project.previous_fd, buffer.data(),
                                  static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), offset);
        if (!n || *n == 0) {
            return crc32_update(0, asset.bytes()); // the mapping holds the same bytes
        }
        crc = crc32_update(crc, std::string_view(buffer.data(), *n));
        offset += *n;
        left -= *n;
    }
    return crc;
}

std::vector<std::string> check_taken_over(PreparedProject::Impl& project) {
    // One entry can hold the content of several assets; it is read once.
    std::set<const PreviousAsset*> bad;
    for (const StoredAsset& stored : project.stored) {
        PreviousAsset* asset = stored.previous;
        if (asset == nullptr || asset->checked) {
            continue;
        }
        if (asset->crc && checksum_of(*asset, project) != *asset->crc) {
            bad.insert(asset);
        }
        asset->checked = true;
    }
    std::vector<std::string> damaged;
    for (const StoredAsset& stored : project.stored) {
        if (bad.contains(stored.previous)) {
            damaged.push_back(stored.asset_id);
        }
    }
    return damaged;
}

bool has_unchecked_content(const PreparedProject::Impl& project) {
    return std::ranges::any_of(
        project.stored, [](const StoredAsset& a) { return a.previous != nullptr && !a.previous->checked; });
}

std::expected<void, std::string> write_entries(ZipSink& sink, const PreparedProject::Impl& project) {
    ZipWriter zip(sink);
    if (auto ok = zip.add_deflated("manifest.json", project.manifest, 6); !ok) {
        return ok;
    }
    if (auto ok = zip.add_deflated("project.json", project.project_json, 6); !ok) {
        return ok;
    }
    if (auto ok = zip.add_directory("assets/"); !ok) {
        return ok;
    }
    for (const StoredAsset& asset : project.stored) {
        std::expected<void, std::string> ok;
        if (asset.previous != nullptr) {
            const PreviousAsset& old = *asset.previous;
            std::optional<FileRange> source;
            if (!old.is_owned && project.previous_fd >= 0 && project.previous_start != nullptr) {
                source = FileRange{project.previous_fd,
                                   static_cast<uint64_t>(old.external.data() - project.previous_start)};
            }
            ok = old.crc ? zip.add_stored(asset.entry_name, old.bytes(), *old.crc, source)
                         : zip.add_stored(asset.entry_name, old.bytes());
        } else if (asset.staged) {
            // Copied from the staged file inside the kernel where the sink allows, else written from its
            // mapping: never through another buffer.
            const StagedBytes& content = *asset.staged;
            std::optional<FileRange> source;
            if (content.fd >= 0) {
                source = FileRange{content.fd, 0};
            }
            ok = zip.add_stored(asset.entry_name, content.bytes,
                                content.crc ? *content.crc : crc32_update(0, content.bytes), source);
        } else {
            ChunkedDecoder decoder(asset.base64);
            ok = zip.add_stored_streamed(asset.entry_name, asset.size, [&] { return decoder.next(); });
        }
        if (!ok) {
            return ok;
        }
    }
    return zip.finish();
}

// The ids of content taken over that failed its checksum so far.
std::vector<std::string> damaged_previous_content(const PreparedProject& prepared) {
    return prepared.m_impl->damaged;
}

// Checks the content taken over now, before writing; returns the ids of the damaged content.
std::vector<std::string> check_previous_content(PreparedProject& prepared) {
    auto damaged = check_taken_over(*prepared.m_impl);
    prepared.m_impl->damaged.insert(prepared.m_impl->damaged.end(), damaged.begin(), damaged.end());
    return prepared.m_impl->damaged;
}

// Streams a planned container into `sink`. Content taken over from the previous file is checked against
// its recorded checksum while it is written; damaged content fails the write with kChecksumMismatchText and
// is listed by damaged_previous_content, so that the caller can plan again without it.
std::expected<void, std::string> write_prepared_project(ZipSink& sink, PreparedProject& prepared) {
    PreparedProject::Impl& project = *prepared.m_impl;
    // Content taken over is checked against its recorded checksum on a second thread while it is
    // written: reading 300 MB of pictures to check them costs about as much as copying them.
    std::future<std::vector<std::string>> check;
    if (has_unchecked_content(project)) {
        check = std::async(std::launch::async, [&project] { return check_taken_over(project); });
    }
    auto written = write_entries(sink, project);
    if (check.valid()) {
        auto damaged = check.get();
        if (!damaged.empty()) {
            project.damaged.insert(project.damaged.end(), damaged.begin(), damaged.end());
            // The text the ZIP reader gives for the same damage.
            return std::unexpected(std::string(kChecksumMismatchText));
        }
    }
    return written;
}

} // namespace

std::expected<void, std::string> pack_project(ZipSink& sink, simdjson::dom::element snapshot,
                                              std::optional<std::string_view> previous, int64_t saved_at,
                                              PackLimits limits, const StringResolver& resolve,
                                              const StagedLookup& staged) {
    auto prepared = prepare_project(snapshot, previous, saved_at, limits, resolve, {}, staged);
    if (!prepared) {
        return std::unexpected(prepared.error());
    }
    // A sink cannot be rewound, so damaged content is found before writing: it is not taken over.
    if (auto damaged = check_previous_content(*prepared); !damaged.empty()) {
        prepared = prepare_project(snapshot, previous, saved_at, limits, resolve, damaged, staged);
        if (!prepared) {
            return std::unexpected(prepared.error());
        }
    }
    return write_prepared_project(sink, *prepared);
}

std::expected<std::string, std::string> pack_project_zip(simdjson::dom::element snapshot,
                                                         std::optional<std::string_view> previous) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    StringSink sink;
    if (auto ok = pack_project(sink, snapshot, previous,
                               std::chrono::duration_cast<std::chrono::seconds>(now).count());
        !ok) {
        return std::unexpected(ok.error());
    }
    return std::move(sink.bytes());
}

// --- reading -------------------------------------------------------------------------------------

bool is_asset_path(std::string_view file) {
    return file.size() >= 7 && file.starts_with(kAssetsPrefix) && file.find("..") == std::string_view::npos;
}

bool looks_like_container(std::string_view bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
           (bytes[2] == 3 || bytes[2] == 5 || bytes[2] == 7) &&
           (bytes[3] == 4 || bytes[3] == 6 || bytes[3] == 8);
}

namespace {

// Where an asset's content comes from while the answer is written.
struct RestoredAsset {
    std::string_view mime_type;
    std::string_view file;
};

// Board answers run to hundreds of megabytes; fresh 4 KiB pages cost more to touch than writing them.
void reserve_large(std::string& out, size_t extra) {
    const size_t before = out.size();
    out.reserve(before + extra);
    if (extra >= (size_t{4} << 20)) {
        advise_huge_pages(out.data() + before, out.capacity() - before);
    }
}

std::expected<void, std::string> append_plain_json(std::string_view bytes, std::string& out,
                                                   bool check_shape) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto error = parse_json(parser, bytes.data(), bytes.size()).get(root); error) {
        return std::unexpected(json_parse_error(error));
    }
    if (check_shape) {
        if (auto shape = validate_snapshot_shape(root); !shape) {
            return shape;
        }
    }
    reserve_large(out, bytes.size());
    JsonWriter(false).write(out, root);
    return {};
}

// Reads the assets one by one while the answer is written, each straight from the file when it is
// stored there as it is, so no picture is held twice.
class AssetReader {
public:
    AssetReader(std::string_view bytes, const OpenArchive& archive)
        : m_bytes(bytes), m_archive(archive.zip.get()),
          m_directory(archive.directory ? &*archive.directory : nullptr) {}

    std::expected<std::string_view, std::string> content(std::string_view name) {
        const std::string key(name);
        const zip_int64_t index = zip_name_locate(m_archive, key.c_str(), ZIP_FL_ENC_RAW);
        if (index < 0) {
            return std::unexpected("项目包缺少 " + key);
        }
        const auto i = static_cast<size_t>(index);
        if (m_directory != nullptr) {
            const ZipDirectoryEntry& entry = m_directory->entries[i];
            if (entry.size > kMaxAssetBytes) {
                return std::unexpected("项目包内文件过大: " + key + " (超过 128 MB)");
            }
            if (auto stored = stored_entry_content(m_bytes, entry)) {
                return *stored;
            }
        }
        // Records may name one entry many times: it is inflated once.
        if (auto cached = m_read.find(key); cached != m_read.end()) {
            return std::string_view(cached->second);
        }
        auto read = read_entry(m_archive, index, name);
        if (!read) {
            return std::unexpected(read.error());
        }
        return std::string_view(m_read.emplace(key, std::move(*read)).first->second);
    }

    uint64_t declared_size(std::string_view name) const {
        if (m_directory != nullptr) {
            for (const ZipDirectoryEntry& entry : m_directory->entries) {
                if (entry.name == name) {
                    return std::min<uint64_t>(entry.size, kMaxAssetBytes);
                }
            }
        }
        return 0;
    }

private:
    std::string_view m_bytes;
    zip_t* m_archive;
    const ZipDirectory* m_directory; // the reader's own entries, index for index, when parsed here
    std::map<std::string, std::string, std::less<>> m_read; // entries read through the general reader
};

std::expected<void, std::string> append_container(std::string_view bytes, std::string& out,
                                                  bool check_shape) {
    auto archive = open_archive(bytes);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    auto project = read_zip_entry(archive->zip.get(), "project.json");
    if (!project) {
        return std::unexpected(project.error());
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto error = parse_json(parser, *project).get(root); error) {
        return std::unexpected(json_parse_error(error));
    }

    AssetReader reader(bytes, *archive);
    std::map<std::string_view, RestoredAsset> restored;
    simdjson::dom::object assets;
    size_t estimate = project->size() + 64;
    uint64_t declared_total = 0;
    if (root.is_object() && root["assets"].get_object().get(assets) == simdjson::SUCCESS) {
        std::set<std::string_view> seen; // a repeated id: the first record is the one written
        for (auto [id, record] : assets) {
            simdjson::dom::object fields;
            std::string_view file;
            if (!seen.insert(id).second || record.get_object().get(fields) != simdjson::SUCCESS ||
                fields["file"].get_string().get(file) != simdjson::SUCCESS) {
                continue;
            }
            std::string_view mime;
            if (fields["mimeType"].get_string().get(mime) != simdjson::SUCCESS) {
                mime = "application/octet-stream";
            }
            if (restored.emplace(id, RestoredAsset{mime, file}).second) {
                declared_total += reader.declared_size(file);
                estimate += mime.size() + 32;
            }
        }
    }
    // Declared sizes are the file's claims: many records can name one entry, so what is reserved is held
    // to what a board may restore at most.
    estimate += base64_encoded_size(std::min(declared_total, kMaxBoardAssetBytes));

    const size_t original_size = out.size();
    reserve_large(out, estimate);
    std::optional<std::string> failure;
    uint64_t total = 0;
    // Writes one asset's data URL; the first failure stops all reading and is answered at the end.
    auto write_data_url_impl = [&](std::string& u, const RestoredAsset& asset) {
        if (failure) {
            u += "null";
            return;
        }
        if (!is_asset_path(asset.file)) {
            failure = "非法资源路径: " + std::string(asset.file);
            u += "null";
            return;
        }
        auto content = reader.content(asset.file);
        if (!content) {
            failure = content.error();
            u += "null";
            return;
        }
        total += content->size();
        if (total > kMaxBoardAssetBytes) {
            failure = "项目资源超过 384 MB 上限";
            u += "null";
            return;
        }
        // Escaped like any string, then the base64 (which needs no escaping) written in place.
        append_json_string(u, "data:" + std::string(asset.mime_type) + ";base64,");
        u.pop_back();
        const size_t at = u.size();
        u.resize(at + base64_encoded_size(content->size()));
        base64_encode_into(*content, u.data() + at);
        u.push_back('"');
    };
    JsonWriter writer(false);
    writer.set_object_hook([&](JsonWriter& self, std::string& text, const std::vector<std::string_view>& path,
                               simdjson::dom::object object, int depth) {
        if (path.size() != 1 || path[0] != "assets") {
            return false;
        }
        std::vector<JsonMember> members;
        for (auto [id, record] : object) {
            auto asset = restored.find(id);
            if (asset == restored.end() || !record.is_object()) {
                members.push_back({id, record, {}});
                continue;
            }
            const simdjson::dom::object fields(record);
            members.push_back({id, record, [&, fields, asset = &asset->second, depth](std::string& t) {
                                   std::vector<JsonMember> rewritten;
                                   for (auto [key, value] : fields) {
                                       if (key != "file" && key != "dataUrl") {
                                           rewritten.push_back({key, value, {}});
                                       }
                                   }
                                   rewritten.push_back({"dataUrl", {}, [&, asset](std::string& u) {
                                                            write_data_url_impl(u, *asset);
                                                        }});
                                   self.write_members(t, std::move(rewritten), depth + 1);
                               }});
        }
        self.write_members(text, std::move(members), depth);
        return true;
    });
    writer.write(out, root);
    if (failure) {
        out.resize(original_size);
        return std::unexpected(*failure);
    }
    if (check_shape) {
        if (auto shape = validate_snapshot_shape(root); !shape) {
            out.resize(original_size);
            return shape;
        }
    }
    return {};
}

std::expected<void, std::string> append_project(std::string_view bytes, std::string& out, bool check_shape) {
    return looks_like_container(bytes) ? append_container(bytes, out, check_shape)
                                       : append_plain_json(bytes, out, check_shape);
}

} // namespace

std::expected<SnapshotText, std::string> decode_project_file(std::string_view bytes) {
    SnapshotText snapshot;
    if (auto ok = append_project(bytes, snapshot.json, false); !ok) {
        return std::unexpected(ok.error());
    }
    return snapshot;
}

std::expected<std::string, std::string> read_container_entry(std::string_view container,
                                                             std::string_view name) {
    auto archive = open_archive(container);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    return read_zip_entry(archive->zip.get(), name);
}

std::expected<void, std::string> append_board_file(const std::string& path, std::string& out) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected("找不到文件: " + system_error_text(errno));
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxProjectFileBytes) {
        return std::unexpected(std::string("项目文件超过 500 MB 上限"));
    }
    MappedFile file(path);
    if (!file.ok()) {
        return std::unexpected(file.error());
    }
    if (file.bytes().size() > kMaxProjectFileBytes) {
        return std::unexpected(std::string("项目文件超过 500 MB 上限")); // grew since it was looked at
    }
    return append_project(file.bytes(), out, true);
}

std::expected<void, std::string> append_project_snapshot(const std::string& path, std::string& out) {
    const fs::path file(path);
    const std::string name = file.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "vistaloom") {
        return std::unexpected(std::string("只能打开 .vistaloom 项目文件"));
    }
    return append_board_file(path, out);
}

std::expected<SnapshotText, std::string> read_project_snapshot(const std::string& path) {
    SnapshotText snapshot;
    if (auto ok = append_project_snapshot(path, snapshot.json); !ok) {
        return std::unexpected(ok.error());
    }
    return snapshot;
}

// --- writing -------------------------------------------------------------------------------------

namespace {

// The most a planned container can take on disk: its content, the two JSON entries as deflate may grow
// them at worst (5 bytes per stored block of 16 KB), and the headers around every entry. Reserved
// before the first byte, so a full disk fails the save at once.
uint64_t size_at_most(const PreparedProject& prepared) {
    const PreparedProject::Impl& project = *prepared.m_impl;
    constexpr uint64_t kPerEntry = 30 + 46 + 2 * 20 + 64; // headers, ZIP64 fields, slack
    auto deflated = [](uint64_t size) { return size + size / 16384 * 5 + 64; };
    uint64_t total = 22 + 56 + 20 + deflated(project.manifest.size()) +
                     deflated(project.project_json.size()) + 3 * (kPerEntry + 2 * 16);
    for (const StoredAsset& asset : project.stored) {
        total += asset.size + kPerEntry + 2 * asset.entry_name.size();
    }
    return total;
}

// Reads the written board back the way opening it would, short of inflating its pictures: the archive
// and its directory, project.json, and every entry an asset record names. What fails here is a board
// this program would refuse to open, so it never replaces one.
std::expected<void, std::string> check_board_container(std::string_view bytes) {
    auto archive = open_archive(bytes);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    auto project = read_zip_entry(archive->zip.get(), "project.json");
    if (!project) {
        return std::unexpected(project.error());
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto error = parse_json(parser, *project).get(root); error) {
        return std::unexpected(json_parse_error(error));
    }
    if (auto shape = validate_snapshot_shape(root); !shape) {
        return shape;
    }
    simdjson::dom::object assets;
    if (root["assets"].get_object().get(assets) != simdjson::SUCCESS) {
        return {};
    }
    for (auto [id, record] : assets) {
        std::string_view file;
        if (!record.is_object() || record["file"].get_string().get(file) != simdjson::SUCCESS) {
            continue;
        }
        if (!is_asset_path(file)) {
            return std::unexpected("非法资源路径: " + std::string(file));
        }
        if (zip_name_locate(archive->zip.get(), std::string(file).c_str(), ZIP_FL_ENC_RAW) < 0) {
            return std::unexpected("项目包缺少 " + std::string(file));
        }
    }
    return {};
}

} // namespace

std::expected<void, std::string> check_board_file(int fd, uint64_t length) {
    if (length == 0) {
        return std::unexpected(std::string("写出的文件为空"));
    }
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        return system_failure(errno);
    }
    auto checked = check_board_container(std::string_view(static_cast<const char*>(data), length));
    ::munmap(data, length);
    return checked;
}

namespace {

// What a board is written with: the content (streamed into the file, or rendered into memory for a
// write in place), and the most it takes.
struct BoardWrite {
    std::function<std::expected<void, std::string>(ZipSink&)> write;
    std::optional<uint64_t> size;
    // Runs before a write in place; its failure leaves the target alone.
    std::function<std::expected<void, std::string>()> before_direct_write;
};

// Replaces the file at `path` through an unnamed file in its folder: written, flushed to disk, read back,
// renamed over the target and the folder flushed, so a crash leaves the old or the new board, never a
// torn one, and a board this program would refuse to open never replaces one. A failed write leaves the
// target as it was. Only where the folder refuses new files is the target written in place: the board
// is then rendered into memory and read back first, and room for it is reserved before the old bytes are
// touched.
std::expected<void, std::string> write_project_with(const std::string& path, const BoardWrite& board) {
    if (!fs::path(path).has_parent_path() || !fs::path(path).has_filename()) {
        return std::unexpected(std::string("无效保存路径"));
    }
    struct stat existing {};
    const bool replaces = ::stat(path.c_str(), &existing) == 0;
    ReplaceRules rules;
    rules.new_mode = 0644;
    // A board keeps the permissions the user gave it.
    rules.keep_mode = true;
    rules.size = board.size;
    rules.verify = [](int fd, uint64_t length) -> std::expected<void, std::string> {
        if (auto checked = check_board_file(fd, length); !checked) {
            return std::unexpected("写出的文件无法读回 (" + checked.error() + ")");
        }
        return {};
    };
    std::string rendered;
    rules.before_direct_write = [&]() -> std::expected<DirectWrite, std::string> {
        if (board.before_direct_write) {
            if (auto ready = board.before_direct_write(); !ready) {
                return std::unexpected(ready.error());
            }
        }
        StringSink sink;
        if (auto written = board.write(sink); !written) {
            return std::unexpected(written.error());
        }
        rendered = std::move(sink.bytes());
        if (auto checked = check_board_container(rendered); !checked) {
            return std::unexpected("写出的文件无法读回 (" + checked.error() + ")");
        }
        return DirectWrite{[&rendered](int fd) -> std::expected<void, std::string> {
                               if (auto written = write_all(fd, rendered); !written) {
                                   return system_failure(written.error());
                               }
                               return {};
                           },
                           rendered.size()};
    };
    bool both_failed = false;
    rules.explain_both = [&both_failed](const std::string& first, const std::string& direct) {
        both_failed = true;
        return "原子写入失败: " + first + "; 直接写入也失败: " + direct;
    };
    auto written = replace_file(
        path,
        [&board](int fd) {
            FdSink sink(fd);
            return board.write(sink);
        },
        rules);
    if (written || both_failed) {
        return written;
    }
    return std::unexpected((replaces ? "保存失败，原文件保持不变: " : "保存失败: ") + written.error());
}

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The save protocol: plan the board, take content over from the previous file, and write it with
// `write`. Damaged content is found while it is written; the board is then planned and written again
// without it, as the old file's damaged entries are never taken over.
std::expected<void, std::string>
plan_and_write(simdjson::dom::element snapshot, const MappedFile* previous, const StringResolver& resolve,
               const StagedLookup& staged,
               const std::function<std::expected<void, std::string>(PreparedProject&)>& write) {
    const std::optional<std::string_view> previous_bytes =
        previous != nullptr && previous->ok() ? std::optional(previous->bytes()) : std::nullopt;
    const int64_t saved_at = now_seconds();
    std::vector<std::string> damaged;
    for (;;) {
        auto prepared = prepare_project(snapshot, previous_bytes, saved_at, {}, resolve, damaged, staged);
        if (!prepared) {
            return std::unexpected(prepared.error());
        }
        if (previous_bytes) {
            copy_previous_content_from(*prepared, previous->fd());
        }
        auto written = write(*prepared);
        auto found = damaged_previous_content(*prepared);
        if (written || found.empty()) {
            return written;
        }
        damaged.insert(damaged.end(), found.begin(), found.end());
    }
}

} // namespace

std::expected<void, std::string> save_board_file(const std::string& path, simdjson::dom::element snapshot,
                                                 const MappedFile* previous, const StringResolver& resolve,
                                                 const StagedLookup& staged) {
    return plan_and_write(snapshot, previous, resolve, staged, [&](PreparedProject& prepared) {
        BoardWrite board;
        board.write = [&](ZipSink& sink) { return write_prepared_project(sink, prepared); };
        board.size = size_at_most(prepared);
        // Content taken over is read straight from the previous file; the write in place overwrites
        // that file, so the content is checked and copied out first.
        board.before_direct_write = [&]() -> std::expected<void, std::string> {
            if (!check_previous_content(prepared).empty()) {
                return std::unexpected(std::string(kChecksumMismatchText));
            }
            own_previous_content(prepared);
            return {};
        };
        return write_project_with(path, board);
    });
}

std::expected<std::string, std::string> save_new_board_file(simdjson::dom::element snapshot,
                                                            const ClaimNewFile& claim,
                                                            const StringResolver& resolve,
                                                            const StagedLookup& staged) {
    std::string path;
    auto written = plan_and_write(snapshot, nullptr, resolve, staged,
                                  [&](PreparedProject& prepared) -> std::expected<void, std::string> {
                                      auto claimed = claim();
                                      if (!claimed) {
                                          return std::unexpected(claimed.error());
                                      }
                                      path = std::move(claimed->path);
                                      auto filled = fill_and_close(
                                          std::move(claimed->fd),
                                          [&](int fd) {
                                              FdSink sink(fd);
                                              return write_prepared_project(sink, prepared);
                                          },
                                          true);
                                      if (!filled) {
                                          ::unlink(path.c_str());
                                          return filled;
                                      }
                                      // The new entry reaches the disk only with its folder.
                                      sync_folder(fs::path(path).parent_path().string());
                                      return {};
                                  });
    if (!written) {
        return std::unexpected(written.error());
    }
    return path;
}

std::expected<void, std::string> write_project_bytes(const std::string& path, std::string_view bytes) {
    BoardWrite board;
    board.write = [bytes](ZipSink& sink) { return sink.write(bytes); };
    board.size = bytes.size();
    return write_project_with(path, board);
}

std::string ensure_vistaloom_path(const std::string& path) {
    fs::path result(path);
    if (result.extension() == ".vistaloom") {
        return path;
    }
    result.replace_extension(".vistaloom");
    return result.string();
}

} // namespace vistaloom
