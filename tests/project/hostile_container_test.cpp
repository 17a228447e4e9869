// Board files come from anywhere (mail, chat, a shared folder), so reading one must survive every way
// an archive can lie: sizes, paths, names, offsets and plain truncation. Each lie is answered with a
// text, never with a crash, unbounded memory or a board that silently lost pictures.
#include "project/base64.h"
#include "project/container.h"
#include "project/zip_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <optional>
#include <zlib.h>

using namespace vistaloom;
using nlohmann::json;

namespace {

// An archive entry exactly as it lies in the file: `data` is what follows the local header (raw
// Deflate for method 8), `size` the uncompressed size both headers declare.
struct RawEntry {
    std::string name;
    uint16_t method = 0;
    std::string data;
    uint32_t crc = 0;
    uint32_t size = 0;
    // Written as streaming writers do: the data-descriptor flag, a descriptor after the data, and in the
    // local header a zero checksum and compressed size but the real uncompressed size.
    bool descriptor = false;
    bool encrypted = false;
};

uint32_t flags_of(const RawEntry& e) {
    return (e.descriptor ? 8u : 0u) | (e.encrypted ? 1u : 0u);
}

uint32_t crc_of(std::string_view bytes) {
    return crc32_update(0, bytes);
}

RawEntry stored(std::string name, std::string content) {
    const uint32_t crc = crc_of(content);
    const auto size = static_cast<uint32_t>(content.size());
    return {std::move(name), 0, std::move(content), crc, size};
}

std::string raw_deflate(std::string_view data, int flush) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

RawEntry deflated(std::string name, const std::string& content) {
    return {std::move(name), 8, raw_deflate(content, Z_FINISH), crc_of(content),
            static_cast<uint32_t>(content.size())};
}

// `chunks` × 16 MiB of zeros in about 16 KiB each: one fully flushed Deflate block repeated (a flushed
// block refers to nothing before it), then an empty final block. The checksum is the true one, so only
// the declared size lies.
RawEntry zip_bomb(std::string name, int chunks, uint32_t declared) {
    constexpr size_t kChunk = size_t{16} << 20;
    static const std::string block = raw_deflate(std::string(kChunk, '\0'), Z_FULL_FLUSH);
    static const uint32_t block_crc = crc_of(std::string(kChunk, '\0'));
    RawEntry entry{std::move(name), 8, {}, 0, declared};
    for (int i = 0; i < chunks; ++i) {
        entry.data += block;
        entry.crc = static_cast<uint32_t>(crc32_combine(entry.crc, block_crc, static_cast<z_off_t>(kChunk)));
    }
    entry.data += std::string("\x03\x00", 2);
    return entry;
}

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void patch32(std::string& bytes, size_t at, uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
}
uint32_t get32(const std::string& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

std::string local_header(const RawEntry& e) {
    std::string out;
    put32(out, 0x04034b50);
    for (uint32_t v : {20u, flags_of(e), uint32_t{e.method}, 0u, 33u}) {
        put16(out, v);
    }
    put32(out, e.descriptor ? 0 : e.crc);
    put32(out, e.descriptor ? 0 : static_cast<uint32_t>(e.data.size()));
    put32(out, e.size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0);
    return out + e.name;
}

std::string central_header(const RawEntry& e, uint32_t offset) {
    std::string out;
    put32(out, 0x02014b50);
    for (uint32_t v : {0x31Eu, 20u, flags_of(e), uint32_t{e.method}, 0u, 33u}) {
        put16(out, v);
    }
    put32(out, e.crc);
    put32(out, static_cast<uint32_t>(e.data.size()));
    put32(out, e.size);
    for (uint32_t v : {static_cast<uint32_t>(e.name.size()), 0u, 0u, 0u, 0u}) {
        put16(out, v);
    }
    put32(out, 0100644u << 16);
    put32(out, offset);
    return out + e.name;
}

std::string end_record(size_t count, size_t directory_size, size_t directory_offset, size_t comment) {
    std::string out;
    put32(out, 0x06054b50);
    for (uint32_t v : {0u, 0u, static_cast<uint32_t>(count), static_cast<uint32_t>(count)}) {
        put16(out, v);
    }
    put32(out, static_cast<uint32_t>(directory_size));
    put32(out, static_cast<uint32_t>(directory_offset));
    put16(out, static_cast<uint32_t>(comment));
    return out;
}

// A plain archive of the entries as given: any name, any declared size, duplicates allowed.
std::string archive_of(const std::vector<RawEntry>& entries) {
    std::string out;
    std::string directory;
    for (const RawEntry& e : entries) {
        directory += central_header(e, static_cast<uint32_t>(out.size()));
        out += local_header(e) + e.data;
        if (e.descriptor) {
            put32(out, 0x08074b50);
            put32(out, e.crc);
            put32(out, static_cast<uint32_t>(e.data.size()));
            put32(out, e.size);
        }
    }
    const size_t directory_offset = out.size();
    return out + directory + end_record(entries.size(), directory.size(), directory_offset, 0);
}

// Offset of the central (46 bytes before the name) or local (30) header of `name`.
size_t header_of(const std::string& bytes, const std::string& name, bool central) {
    const std::string_view signature =
        central ? std::string_view("PK\x01\x02") : std::string_view("PK\x03\x04");
    const size_t before = central ? 46 : 30;
    for (size_t at = 0; (at = bytes.find(name, at)) != std::string::npos; ++at) {
        if (at >= before && bytes.compare(at - before, 4, signature) == 0) {
            return at - before;
        }
    }
    ADD_FAILURE() << "no header for " << name;
    return 0;
}

const std::string kBoardNamingX =
    R"({"format":"com.vistaloom.board","assets":{"x":{"file":"assets/x.bin","mimeType":"application/octet-stream"}}})";

std::string data_url(const std::string& bytes) {
    return "data:application/octet-stream;base64," + base64_encode(bytes);
}

std::string error_of(const std::string& bytes) {
    auto result = decode_project_file(bytes);
    return result ? "(a snapshot: " + result->json.substr(0, 200) + ")" : result.error();
}

// Peak memory of this process from now on, through the kernel's resettable high-water mark.
class PeakGrowth {
public:
    PeakGrowth() {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_start_kb = status_kb("VmRSS:");
    }
    long mb() const { return (status_kb("VmHWM:") - m_start_kb) / 1024; }

private:
    static long status_kb(const std::string& key) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(key)) {
                return std::stol(line.substr(key.size()));
            }
        }
        ADD_FAILURE() << key << " missing from /proc/self/status";
        return 0;
    }
    long m_start_kb;
};

} // namespace

TEST(HostileContainer, DeclaredSizesAreHeldToTheEntryLimit) {
    constexpr uint32_t kLimit = 128u << 20;
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
        std::string answer; // an error text, or the asset's data URL
    };
    const auto declaring = [](RawEntry entry, uint32_t size) {
        entry.size = size;
        return entry;
    };
    const Case cases[] = {
        {"a stored asset one byte over",
         {deflated("project.json", kBoardNamingX), declaring(stored("assets/x.bin", "tiny"), kLimit + 1)},
         "项目包内文件过大: assets/x.bin (超过 128 MB)"},
        {"a deflated asset one byte over",
         {deflated("project.json", kBoardNamingX), declaring(deflated("assets/x.bin", "tiny"), kLimit + 1)},
         "项目包内文件过大: assets/x.bin (超过 128 MB)"},
        {"project.json one byte over",
         {declaring(deflated("project.json", kBoardNamingX), kLimit + 1), stored("assets/x.bin", "tiny")},
         "项目包内文件过大: project.json (超过 128 MB)"},
        // Exactly the limit is allowed, and what is answered is what the entry really holds.
        {"a deflated asset declaring exactly the limit",
         {deflated("project.json", kBoardNamingX), declaring(deflated("assets/x.bin", "tiny"), kLimit)},
         data_url("tiny")},
        // The ZIP64 marker without its extra field: the ZIP reader's own text as the reason.
        {"a size of 0xFFFFFFFF",
         {deflated("project.json", kBoardNamingX), declaring(deflated("assets/x.bin", "tiny"), 0xFFFFFFFFu)},
         "无法读取项目文件: No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_project_file(archive_of(c.entries));
        if (c.answer.starts_with("data:")) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(json::parse(result->json)["assets"]["x"]["dataUrl"], c.answer);
        } else {
            ASSERT_FALSE(result) << result->json;
            EXPECT_EQ(result.error(), c.answer);
        }
    }
}

TEST(HostileContainer, ZipBombStopsAtTheLimitInBoundedMemory) {
    // 640 MiB of zeros in about 650 KB, each declaring 4 KB. A reader that believed the declared size
    // or read to the end would need the whole 640 MiB.
    constexpr int kChunks = 40;
    // The read buffer doubles up to just over the limit, so old and new buffer briefly coexist.
    constexpr long kBoundMb = 320;
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
        std::string error;
    };
    const Case cases[] = {
        {"as an asset",
         {deflated("project.json", kBoardNamingX), zip_bomb("assets/x.bin", kChunks, 4096)},
         "项目包内文件读取超限: assets/x.bin"},
        {"as project.json", {zip_bomb("project.json", kChunks, 4096)}, "项目包内文件读取超限: project.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = archive_of(c.entries);
        PeakGrowth growth;
        auto result = decode_project_file(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_LT(growth.mb(), kBoundMb);
    }

    // As the file a save replaces: the bomb is not taken over and the save still succeeds.
    const std::string previous =
        archive_of({deflated("project.json", kBoardNamingX), zip_bomb("assets/x.bin", kChunks, 4096)});
    simdjson::dom::parser parser;
    const simdjson::padded_string snapshot(
        std::string(R"({"format":"com.vistaloom.board","assets":{"x":{}}})"));
    PeakGrowth growth;
    StringSink sink;
    auto packed = pack_project(sink, parser.parse(snapshot).value(), previous, 0);
    ASSERT_TRUE(packed) << packed.error();
    EXPECT_LT(growth.mb(), kBoundMb);
    auto project = read_container_entry(sink.bytes(), "project.json");
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(json::parse(*project)["assets"]["x"], json::object());
}

TEST(HostileContainer, AssetPathsStayUnderAssets) {
    // Every refused path exists in the archive, so the refusal comes from the path, not from a miss.
    const char* refused[] = {
        "/etc/passwd",     "/assets/x.bin",
        "../assets/x.bin", "assets/../../etc/passwd",
        "assets/..",       "assets\\..\\x",
        "assets/a..png",   "assets",
        "ASSETS/x.bin",    "",
    };
    for (const char* file : refused) {
        SCOPED_TRACE(file);
        const json board = {{"format", "com.vistaloom.board"}, {"assets", {{"x", {{"file", file}}}}}};
        std::vector<RawEntry> entries = {deflated("project.json", board.dump()), stored("assets/", "")};
        if (*file != '\0') {
            entries.push_back(stored(file, "secret"));
        }
        const std::string bytes = archive_of(entries);
        EXPECT_EQ(error_of(bytes), std::string("非法资源路径: ") + file);
    }
    // Shaped like an asset path but naming nothing: looked up as a name, never as a path on disk.
    const json board = {{"format", "com.vistaloom.board"},
                        {"assets", {{"x", {{"file", "assets//etc/passwd"}}}}}};
    EXPECT_EQ(error_of(archive_of({deflated("project.json", board.dump())})),
              "项目包缺少 assets//etc/passwd");
}

TEST(HostileContainer, DuplicateNamesRefuseTheWholeArchive) {
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
    };
    const Case cases[] = {
        {"the asset a board names",
         {deflated("project.json", kBoardNamingX), stored("assets/x.bin", "first"),
          stored("assets/x.bin", "second")}},
        {"project.json",
         {deflated("project.json", R"({"format":"com.vistaloom.board","name":"first"})"),
          deflated("project.json", R"({"format":"com.vistaloom.board","name":"second"})")}},
        {"an entry nothing names",
         {deflated("project.json", kBoardNamingX), stored("assets/x.bin", "x"), stored("assets/y.bin", "1"),
          stored("assets/y.bin", "2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(archive_of(c.entries)), "项目文件已损坏: ZIP 压缩包中有重名的条目");
    }

    // A save over such a file takes nothing over from it: the asset is written without content.
    const std::string previous = archive_of(cases[0].entries);
    simdjson::dom::parser parser;
    const simdjson::padded_string snapshot(
        std::string(R"({"format":"com.vistaloom.board","assets":{"x":{}}})"));
    StringSink sink;
    ASSERT_TRUE(pack_project(sink, parser.parse(snapshot).value(), previous, 0));
    auto project = read_container_entry(sink.bytes(), "project.json");
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(json::parse(*project)["assets"]["x"], json::object());
}

TEST(HostileContainer, EveryTruncationIsAnError) {
    // One of the pictures is itself a board file, so some cuts end right behind a complete archive.
    StringSink inner;
    {
        simdjson::dom::parser parser;
        const simdjson::padded_string text(std::string(R"({"format":"com.vistaloom.board","name":"inner"})"));
        ASSERT_TRUE(pack_project(inner, parser.parse(text).value(), std::nullopt, 0));
    }
    const json board = {
        {"format", "com.vistaloom.board"},
        {"name", "outer"},
        {"assets",
         {{"a", {{"dataUrl", "data:image/png;base64," + base64_encode(std::string(300, 'a'))}}},
          {"b", {{"dataUrl", "data:application/zip;base64," + base64_encode(inner.bytes())}}}}}};
    simdjson::dom::parser parser;
    const simdjson::padded_string text(board.dump());
    StringSink sink;
    ASSERT_TRUE(pack_project(sink, parser.parse(text).value(), std::nullopt, 0));
    const std::string whole = sink.bytes();
    ASSERT_TRUE(decode_project_file(whole));

    for (size_t cut = 0; cut < whole.size(); ++cut) {
        auto result = decode_project_file(std::string_view(whole).substr(0, cut));
        ASSERT_FALSE(result) << "cut at " << cut << " of " << whole.size() << " answered " << result->json;
        ASSERT_FALSE(result.error().empty()) << "cut at " << cut;
    }
}

TEST(HostileContainer, LyingCentralDirectoryIsAnError) {
    const json board = {{"format", "com.vistaloom.board"},
                        {"assets",
                         {{"a", {{"dataUrl", "data:image/png;base64," + base64_encode("AAAAAAAA")}}},
                          {"b", {{"dataUrl", "data:image/png;base64," + base64_encode("BBBBBBBB")}}}}}};
    simdjson::dom::parser parser;
    const simdjson::padded_string text(board.dump());
    StringSink sink;
    ASSERT_TRUE(pack_project(sink, parser.parse(text).value(), std::nullopt, 0));
    const std::string good = sink.bytes();
    ASSERT_TRUE(decode_project_file(good));

    const size_t end = good.size() - 22;
    const size_t central_a = header_of(good, "assets/a.png", true);
    const size_t local_a = header_of(good, "assets/a.png", false);
    const auto patched = [&](auto&& change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"an entry pointing at another entry's header", patched([&](std::string& b) {
             patch32(b, central_a + 42, static_cast<uint32_t>(header_of(b, "assets/b.png", false)));
         }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"an entry pointing past the end",
         patched([&](std::string& b) { patch32(b, central_a + 42, 0x7FFFFFFF); }),
         "项目文件已损坏: 不是有效的 ZIP 压缩包"},
        {"an entry pointing into its own data",
         patched([&](std::string& b) { patch32(b, central_a + 42, static_cast<uint32_t>(local_a + 31)); }),
         "项目文件已损坏: 不是有效的 ZIP 压缩包"},
        {"an entry pointing one byte early",
         patched([&](std::string& b) { patch32(b, central_a + 42, static_cast<uint32_t>(local_a - 1)); }),
         "项目文件已损坏: 不是有效的 ZIP 压缩包"},
        {"the directory said to start 5 bytes later",
         patched([&](std::string& b) { patch32(b, end + 16, get32(b, end + 16) + 5); }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"the directory said to start past the end",
         patched([&](std::string& b) { patch32(b, end + 16, 0x7FFFFFF0); }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"the directory said to start at 0", patched([&](std::string& b) { patch32(b, end + 16, 0); }),
         "项目文件已损坏: 不是有效的 ZIP 压缩包"},
        {"more entries counted than listed", patched([&](std::string& b) { b[end + 8] = b[end + 10] = 9; }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"fewer entries counted than listed", patched([&](std::string& b) { b[end + 8] = b[end + 10] = 2; }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"a directory size too large",
         patched([&](std::string& b) { patch32(b, end + 12, get32(b, end + 12) + 100); }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"a directory size too small",
         patched([&](std::string& b) { patch32(b, end + 12, get32(b, end + 12) - 10); }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"sizes past the end in the central header only", patched([&](std::string& b) {
             patch32(b, central_a + 20, 100'000);
             patch32(b, central_a + 24, 100'000);
         }),
         "项目文件已损坏: 不是有效的 ZIP 压缩包"},
        {"sizes past the end in both headers", patched([&](std::string& b) {
             for (size_t at : {central_a + 20, central_a + 24, local_a + 18, local_a + 22}) {
                 patch32(b, at, 100'000);
             }
         }),
         "项目文件已损坏: 不是有效的 ZIP 压缩包"},
        {"sizes cut short in both headers", patched([&](std::string& b) {
             for (size_t at : {central_a + 20, central_a + 24, local_a + 18, local_a + 22}) {
                 patch32(b, at, 4);
             }
         }),
         "项目文件已损坏: 内容与校验和不符"},
        {"a comment length with no comment", patched([&](std::string& b) { b[end + 20] = 5; }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"bytes after the end record", good + "junk", "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.bytes), c.error);
    }
}

// Two faults fuzzing found.

// The answer's room is reserved from declared sizes before anything is read: a file of a few MB whose
// records all name one entry declaring 128 MB asks for more memory than exists, and decoding throws
// std::bad_alloc instead of answering. (The record sorted first has a bad path, so a decoder that gets
// past the reservation answers at once.)
TEST(HostileContainer, ManyRecordsNamingOneEntryAnswerWithoutThrowing) {
    std::string project = R"({"format":"com.vistaloom.board","assets":{"0":{"file":"../x.bin"})";
    constexpr int kRecords = 800'000; // 800,000 × 171 MB of base64 is more than any address space
    for (int i = 0; i < kRecords; ++i) {
        project += ",\"a" + std::to_string(i) + R"(":{"file":"assets/x.bin"})";
    }
    project += "}}";
    RawEntry tiny = deflated("assets/x.bin", "tiny");
    tiny.size = 128u << 20;
    const std::string bytes = archive_of({deflated("project.json", project), tiny});
    std::optional<std::expected<SnapshotText, std::string>> result;
    ASSERT_NO_THROW(result = decode_project_file(bytes));
    ASSERT_FALSE(*result);
    EXPECT_EQ((*result).error(), "非法资源路径: ../x.bin");
}

// Two end records, the second hidden in the first one's comment, each with a directory naming
// assets/x.bin at a different copy. The ZIP reader settles on the first; the fast path for stored
// entries parses the second and answers content the ZIP reader never validated.
TEST(HostileContainer, AnswersTheContentTheZipReaderFindsUnderTheName) {
    const RawEntry project = stored("project.json", kBoardNamingX);
    const RawEntry copy_a = stored("assets/x.bin", "AAAA");
    const RawEntry copy_b = stored("assets/x.bin", "BBBB");
    std::string bytes = local_header(project) + project.data;
    const size_t offset_a = bytes.size();
    bytes += local_header(copy_a) + copy_a.data;
    const size_t offset_b = bytes.size();
    bytes += local_header(copy_b) + copy_b.data;
    const std::string first =
        central_header(project, 0) + central_header(copy_b, static_cast<uint32_t>(offset_b));
    const std::string second =
        central_header(project, 0) + central_header(copy_a, static_cast<uint32_t>(offset_a));
    const size_t first_offset = bytes.size();
    const size_t second_offset = first_offset + first.size() + 22;
    const std::string comment = second + end_record(2, second.size(), second_offset, 0);
    bytes += first + end_record(2, first.size(), first_offset, comment.size()) + comment;

    auto result = decode_project_file(bytes);
    if (result) {
        EXPECT_EQ(json::parse(result->json)["assets"]["x"]["dataUrl"], data_url("BBBB"));
    }
}

// Streaming writers (Info-ZIP to a pipe, libarchive) set the data-descriptor flag yet fill in the local
// header's uncompressed size. Such archives are read; every other comparison of local header and
// directory still holds for them.
TEST(HostileContainer, DataDescriptorsSpareNoOtherCheck) {
    const auto streamed = [](RawEntry e) {
        e.descriptor = true;
        return e;
    };
    const std::vector<RawEntry> good = {streamed(deflated("project.json", kBoardNamingX)),
                                        streamed(stored("assets/x.bin", "tiny"))};
    const std::string good_bytes = archive_of(good);
    const size_t local_x = header_of(good_bytes, "assets/x.bin", false);
    const auto patched = [&](auto&& change) {
        std::string bytes = good_bytes;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string answer; // an error text, or the asset's data URL
    };
    const Case cases[] = {
        {"stored", good_bytes, data_url("tiny")},
        {"deflated",
         archive_of(
             {streamed(deflated("project.json", kBoardNamingX)), streamed(deflated("assets/x.bin", "tiny"))}),
         data_url("tiny")},
        {"a local header naming another entry", patched([&](std::string& b) { b[local_x + 30 + 7] = 'y'; }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"a local header with another method", patched([&](std::string& b) { b[local_x + 8] = 8; }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"the flag in the directory only", patched([&](std::string& b) { b[local_x + 6] = 0; }),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
        {"damaged content", patched([&](std::string& b) { b[local_x + 30 + 12] ^= 1; }),
         "项目文件已损坏: 内容与校验和不符"},
        {"a name used twice",
         archive_of({streamed(deflated("project.json", kBoardNamingX)),
                     streamed(stored("assets/x.bin", "tiny")), streamed(stored("assets/x.bin", "more"))}),
         "项目文件已损坏: ZIP 压缩包中有重名的条目"},
        // Without the flag the local header's sizes must agree.
        {"no descriptor and another local size",
         [] {
             std::string b =
                 archive_of({deflated("project.json", kBoardNamingX), stored("assets/x.bin", "tiny")});
             patch32(b, header_of(b, "assets/x.bin", false) + 22, 5);
             return b;
         }(),
         "项目文件已损坏: ZIP 压缩包的目录与内容不一致"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_project_file(c.bytes);
        if (c.answer.starts_with("data:")) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(json::parse(result->json)["assets"]["x"]["dataUrl"], c.answer);
        } else {
            ASSERT_FALSE(result) << result->json;
            EXPECT_EQ(result.error(), c.answer);
        }
    }
}

// Content this reader cannot decode (a compression method it lacks, encryption) is still content
// other programs read. A board naming it does not open here; a save over it that would write the board
// without that content is refused, and the old file stays as it was.
TEST(HostileContainer, ContentThisReaderCannotDecodeIsNeverDropped) {
    const auto board_naming = [](const std::string& file) {
        return json({{"format", "com.vistaloom.board"}, {"assets", {{"x", {{"file", file}}}}}}).dump();
    };
    RawEntry ppmd = stored("assets/photos/x.ppmd", "compressed by a method this reader lacks");
    ppmd.method = 98;
    RawEntry encrypted = stored("assets/x.bin", "twelve bytes of header, then the content");
    encrypted.encrypted = true;
    struct Case {
        const char* name;
        std::string previous;
        std::string open_error;
        std::string save_error;
    };
    const Case cases[] = {
        {"an unknown method, named by the record",
         archive_of({deflated("project.json", board_naming(ppmd.name)), ppmd}),
         "项目包缺少 assets/photos/x.ppmd",
         "无法读取原文件中的 assets/photos/x.ppmd (不支持的压缩或加密方式)，为避免丢失内容未保存"},
        {"encrypted, found by its name",
         archive_of({deflated("project.json", R"({"format":"com.vistaloom.board"})"), encrypted}), "",
         "无法读取原文件中的 assets/x.bin (不支持的压缩或加密方式)，为避免丢失内容未保存"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.open_error.empty()) {
            EXPECT_EQ(error_of(c.previous), c.open_error);
        }
        simdjson::dom::parser parser;
        const simdjson::padded_string sent(
            std::string(R"({"format":"com.vistaloom.board","assets":{"x":{}}})"));
        StringSink sink;
        auto packed = pack_project(sink, parser.parse(sent).value(), c.previous, 0);
        ASSERT_FALSE(packed);
        EXPECT_EQ(packed.error(), c.save_error);

        // A board that no longer uses the asset saves as ever.
        const simdjson::padded_string without(std::string(R"({"format":"com.vistaloom.board","assets":{}})"));
        StringSink other;
        EXPECT_TRUE(pack_project(other, parser.parse(without).value(), c.previous, 0));
    }
}
