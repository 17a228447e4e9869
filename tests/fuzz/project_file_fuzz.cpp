// libFuzzer target for the board-file reader: a .vistaloom file comes from anywhere on disk (mail,
// downloads, another machine), so its ZIP structure, the central-directory reader that serves stored
// pictures in place, and the JSON inside are all untrusted.
//
// An input is read two ways. As it is: a container, a plain JSON board, or anything else. Or, when it
// starts with byte 0xFF, as a list of entries that our own writer packs first, so that mutated JSON and
// picture content reach the reader with valid checksums (byte mutations of a real archive almost always
// break a CRC and stop at the first entry). Entries are separated by 0xFF; each is one kind byte
// ('D' deflated, '/' directory, anything else stored), the entry name, a newline and the content.

#include "project/base64.h"
#include "project/container.h"
#include "project/zip_writer.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <simdjson.h>

using namespace vistaloom;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Whether two parsed values say the same thing. Numbers are compared by value, not by how they are
// written: the writer may print an integral double as digits that read back as an integer, and
// simdjson reads "-0" as the integer 0, which the page (JavaScript numbers) cannot tell apart anyway.
bool same_value(simdjson::dom::element a, simdjson::dom::element b) {
    using Type = simdjson::dom::element_type;
    const auto is_number = [](Type t) { return t == Type::INT64 || t == Type::UINT64 || t == Type::DOUBLE; };
    if (is_number(a.type()) && is_number(b.type())) {
        if (a.type() == b.type() && a.type() == Type::INT64) {
            return int64_t(a) == int64_t(b);
        }
        if (a.type() == b.type() && a.type() == Type::UINT64) {
            return uint64_t(a) == uint64_t(b);
        }
        return double(a) == double(b);
    }
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case Type::OBJECT: {
        const simdjson::dom::object x(a);
        const simdjson::dom::object y(b);
        if (x.size() != y.size()) {
            return false;
        }
        auto other = y.begin();
        for (auto [key, value] : x) {
            if (key != other.key() || !same_value(value, other.value())) {
                return false;
            }
            ++other;
        }
        return true;
    }
    case Type::ARRAY: {
        const simdjson::dom::array x(a);
        const simdjson::dom::array y(b);
        if (x.size() != y.size()) {
            return false;
        }
        auto other = y.begin();
        for (simdjson::dom::element value : x) {
            if (!same_value(value, *other)) {
                return false;
            }
            ++other;
        }
        return true;
    }
    case Type::STRING:
        return std::string_view(a) == std::string_view(b);
    case Type::BOOL:
        return bool(a) == bool(b);
    default:
        return true; // null
    }
}

// Packs the entry list described at the top of this file; nothing when the writer refuses it.
std::optional<std::string> pack_entries(std::string_view description) {
    StringSink sink;
    ZipWriter writer(sink);
    while (!description.empty()) {
        const size_t end = description.find('\xFF');
        std::string_view entry = description.substr(0, end);
        description = end == std::string_view::npos ? std::string_view() : description.substr(end + 1);
        if (entry.empty()) {
            continue;
        }
        const char kind = entry[0];
        entry.remove_prefix(1);
        const size_t newline = entry.find('\n');
        const std::string_view name = entry.substr(0, newline);
        const std::string_view content =
            newline == std::string_view::npos ? std::string_view() : entry.substr(newline + 1);
        const auto added = kind == 'D'   ? writer.add_deflated(name, content, 6)
                           : kind == '/' ? writer.add_directory(name)
                                         : writer.add_stored(name, content);
        if (!added) {
            return std::nullopt;
        }
    }
    if (!writer.finish()) {
        return std::nullopt;
    }
    return std::move(sink.bytes());
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// An entry's content as libzip alone reads it (its own directory, decompression and CRC check), to hold
// the reader's faster paths against; nothing when libzip cannot read it whole. Its consistency pass is
// left out: it refuses archives of streaming writers that the board reader accepts on purpose.
std::optional<std::string> libzip_entry(std::string_view archive_bytes, std::string_view name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (source == nullptr) {
        return std::nullopt;
    }
    zip_error_init(&error);
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return std::nullopt;
    }
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive.get(), key.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return std::nullopt;
    }
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return content;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
}

// For a container that decoded: every asset the answer rebuilt from an entry carries exactly that
// entry's content as libzip reads it, under the media type the record names.
void check_assets_against_libzip(std::string_view container, simdjson::dom::element answer) {
    const auto project = read_container_entry(container, "project.json");
    check(project.has_value(), "a container that decoded has a readable project.json");
    simdjson::dom::parser parser;
    simdjson::dom::object assets;
    if (parser.parse(*project).get_object()["assets"].get_object().get(assets) != simdjson::SUCCESS) {
        return;
    }
    // Of a repeated id only the first record counts (the answer keeps that one); where it names a file,
    // that file's content is what the reader restores.
    std::map<std::string_view, std::pair<std::string_view, std::string_view>> restored; // id: file, type
    std::set<std::string_view> seen;
    for (auto [id, record] : assets) {
        std::string_view file;
        if (!seen.insert(id).second || record["file"].get_string().get(file) != simdjson::SUCCESS) {
            continue;
        }
        std::string_view mime;
        if (record["mimeType"].get_string().get(mime) != simdjson::SUCCESS) {
            mime = "application/octet-stream";
        }
        restored.emplace(id, std::pair{file, mime});
    }
    simdjson::dom::object answered;
    check(answer["assets"].get_object().get(answered) == simdjson::SUCCESS, "the answer keeps its assets");
    for (auto [id, record] : answered) {
        const auto source = restored.find(id);
        if (source == restored.end() || !record.is_object()) {
            continue;
        }
        std::string_view data_url;
        check(record["dataUrl"].get_string().get(data_url) == simdjson::SUCCESS,
              "a restored asset has a data URL");
        const auto content = libzip_entry(container, source->second.first);
        check(content.has_value(), "a restored asset is an entry libzip reads whole");
        check(data_url == "data:" + std::string(source->second.second) + ";base64," + base64_encode(*content),
              "a restored asset holds its entry's content");
    }
}

void check_board(std::string_view input) {
    const auto decoded = decode_project_file(input);
    if (!decoded) {
        // The page shows this text to the user: a failure must say why.
        check(!decoded.error().empty(), "a failure has a text");
        return;
    }

    // The answer is spliced into the reply to the page without another parse, so it must be JSON as
    // it stands.
    const std::string& json = decoded->json;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const auto parsed = parser.parse(json.data(), json.size()).get(root);
    if (parsed != simdjson::SUCCESS) {
        std::fprintf(stderr, "answer: %.200s\n", json.c_str());
    }
    check(parsed == simdjson::SUCCESS, "the answer parses as JSON");

    // The answer is in canonical form (sorted keys, the first of duplicate keys, data URLs inline) and
    // is itself a readable plain JSON board: reading it again must give the same board. A difference
    // means the writer emits text that does not mean what it read.
    const auto again = decode_project_file(json);
    check(again.has_value(), "the answer reads as a board");
    simdjson::dom::parser again_parser;
    simdjson::dom::element again_root;
    check(again_parser.parse(again->json.data(), again->json.size()).get(again_root) == simdjson::SUCCESS,
          "the second answer parses as JSON");
    check(same_value(root, again_root), "reading the answer again gives the same board");

    if (input.starts_with("PK")) {
        check_assets_against_libzip(input, root);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.starts_with('\xFF')) {
        if (const auto container = pack_entries(input.substr(1))) {
            check_board(*container);
        }
        return 0;
    }
    check_board(input);
    return 0;
}
