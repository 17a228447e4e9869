// Board files: what is written, what is read back, and the texts of every refusal.
#include "project/base64.h"
#include "project/container.h"
#include "project/zip_writer.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace vistaloom;
using nlohmann::ordered_json;
using vistaloom::testing::run_process;
using vistaloom::testing::TempDir;

namespace {

// Parsed values point into their parser, so each test keeps one per document.
struct Doc {
    // The parser holds the parsed document that `root` points into, so every element taken from
    // `root` is only usable while this Doc lives.
    simdjson::dom::parser parser;
    // A padded copy of the JSON, as simdjson's parser requires; `text` is declared after `parser`
    // and is built before the constructor body runs.
    simdjson::padded_string text;
    simdjson::dom::element root;
    // Parsing waits for the body because members are built in declaration order, so `text` exists
    // only once the initializer list is done.
    explicit Doc(const std::string& json) : text(json) { root = parser.parse(text).value(); }
};

// Builds a data URL of the shape the packer reads, for example data_url("image/png", "x") gives
// "data:image/png;base64,eA==".
std::string data_url(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + base64_encode(bytes);
}

// Parses the snapshot and packs it into memory; `previous` is the bytes of the file being
// overwritten, from which records sent without a dataUrl take over their content.
std::string pack(const std::string& snapshot_json, std::optional<std::string_view> previous = std::nullopt) {
    Doc doc(snapshot_json);
    StringSink sink;
    // The saved-at time is fixed, so the manifest's "saved_at" is "1765000000" in every run and
    // tests can compare it byte for byte.
    auto ok = pack_project(sink, doc.root, previous, 1765000000);
    // The conditional evaluates `ok.error()` only when packing failed; on failure the test is
    // marked failed and whatever the sink holds is still returned.
    EXPECT_TRUE(ok) << (ok ? "" : ok.error());
    return sink.bytes();
}

// An archive of the given entries, stored, as another program might write it.
std::string pack_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Every entry is stored under exactly the name given, so tests can build archives the packer
    // itself never writes, such as one with no project.json.
    StringSink sink;
    ZipWriter zip(sink);
    for (const auto& [name, data] : entries) {
        EXPECT_TRUE(zip.add_stored(name, data));
    }
    EXPECT_TRUE(zip.finish());
    return sink.bytes();
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened leaves the stream failed and the result empty rather than
    // raising.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What Python's zipfile sees in an archive: names, methods, dates, modes and whether every CRC holds.
ordered_json python_view(const std::string& archive_path) {
    // testzip() gives the name of the first entry whose CRC fails, or None, which prints as null;
    // the mode is the high 16 bits of external_attr in octal; JSON entries report their text, all
    // others their byte count.
    const std::string script = R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({"bad": z.testzip(), "entries": [
    {"name": i.filename, "method": i.compress_type, "date": list(i.date_time), "mode": oct(i.external_attr >> 16),
     "data": z.read(i).decode("utf-8") if i.filename.endswith(".json") else len(z.read(i))}
    for i in z.infolist()]}))
)";
    // The JSON that the script prints is what this returns, so a script failure shows up as a
    // parse failure here.
    return ordered_json::parse(
        vistaloom::testing::run_process({"/usr/bin/env", "python3", "-c", script, archive_path}, ""));
}

// Begins with the PNG signature but holds no chunks; tests only follow its bytes and length
// through packing and back.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

} // namespace

TEST(PackProject, WritesTheLayoutEveryReaderExpects) {
    TempDir dir;
    // The keys are deliberately out of order and the asset carries a dataUrl, so the test can see
    // sorting and the move of content into an entry.
    const std::string snapshot =
        R"({"format":"com.vistaloom.board","name":"情绪板","nodes":[],"viewport":{"zoom":1,"y":-2.5,"x":3},)"
        R"("artboards":[{"b":{},"a":[]}],"assets":{"img1":{"id":"img1","dataUrl":")" +
        data_url("image/png", kPng) + R"(","name":"a.png"}}})";
    const std::string path = dir.write("board.vistaloom", pack(snapshot));

    const ordered_json view = python_view(path);
    // Null means Python checked every entry's CRC and found none bad.
    EXPECT_TRUE(view["bad"].is_null());
    const auto& entries = view["entries"];
    ASSERT_EQ(entries.size(), 4u);
    // Method 8 is deflate and 0 is stored: the JSON entries are compressed, the folder entry and
    // the asset are not; "0o40644" marks a directory and "0o100644" a regular file.
    const std::vector<std::tuple<std::string, int, std::string>> expected = {
        {"manifest.json", 8, "0o100644"},
        {"project.json", 8, "0o100644"},
        {"assets/", 0, "0o40644"},
        {"assets/img1.png", 0, "0o100644"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i]["name"], std::get<0>(expected[i]));
        EXPECT_EQ(entries[i]["method"], std::get<1>(expected[i]));
        EXPECT_EQ(entries[i]["mode"], std::get<2>(expected[i]));
        // Every entry carries the earliest date ZIP can express, so the archive does not depend on
        // the clock.
        EXPECT_EQ(entries[i]["date"], ordered_json({1980, 1, 1, 0, 0, 0}));
    }
    EXPECT_EQ(entries[0]["data"],
              "{\n  \"container\": \"zip\",\n  \"container_version\": 1,\n  \"format\": "
              "\"com.vistaloom.board\",\n  \"saved_at\": \"1765000000\",\n  \"tool\": \"vistaloom\"\n}");
    // Keys ascending at every depth, two-space indent, empty containers as two brackets, no final newline.
    EXPECT_EQ(entries[1]["data"], R"({
  "artboards": [
    {
      "a": [],
      "b": {}
    }
  ],
  "assets": {
    "img1": {
      "file": "assets/img1.png",
      "id": "img1",
      "mimeType": "image/png",
      "name": "a.png"
    }
  },
  "format": "com.vistaloom.board",
  "name": "情绪板",
  "nodes": [],
  "viewport": {
    "x": 3,
    "y": -2.5,
    "zoom": 1
  }
})");
    // The asset entry holds the decoded bytes, so its length is kPng's size, not the length of the
    // base64 text.
    EXPECT_EQ(entries[3]["data"], kPng.size());
    // A second reader checks the archive; with -tqq unzip prints nothing when every entry tests
    // good.
    EXPECT_EQ(run_process({"/usr/bin/unzip", "-tqq", path}, ""), "");
}

TEST(PackProject, NamesEachStoredAssetByIdAndType) {
    struct Case {
        const char* name;
        std::string record; // the asset record as sent
        std::optional<std::string> file;
        std::optional<std::string> mime;
    };
    // Each case checks the "file" and "mimeType" written for the record; nullopt means the key
    // must be absent from the packed record.
    const Case cases[] = {
        {"png without a type", R"({"dataUrl":")" + data_url("image/png", "x") + "\"}", "assets/a.png",
         "image/png"},
        {"jpg alias keeps its spelling", R"({"dataUrl":")" + data_url("image/jpg", "x") + "\"}",
         "assets/a.jpg", "image/jpg"},
        {"an existing type is kept",
         R"({"mimeType":"image/webp","dataUrl":")" + data_url("image/png", "x") + "\"}", "assets/a.png",
         "image/webp"},
        {"unknown type", R"({"dataUrl":")" + data_url("application/x-foo", "x") + "\"}", "assets/a.bin",
         "application/x-foo"},
        // A `file` that names no content in the new container would make it a board the reader refuses.
        {"not base64", R"({"dataUrl":"data:text/plain,hello","file":"assets/old.txt"})", std::nullopt,
         std::nullopt},
        {"a blob address", R"({"dataUrl":"blob:abc"})", std::nullopt, std::nullopt},
        {"a broken payload", R"({"dataUrl":"data:image/png;base64,Zh=="})", std::nullopt, std::nullopt},
        // Large payloads are decoded in pieces of 262,144 characters; padding where one piece ends
        // is still padding in the middle of the text.
        {"padding before the end",
         R"({"dataUrl":"data:image/png;base64,)" + std::string(262140, 'A') + "QQ==AAAA\"}", std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, so one case's file can never be read as another's.
        TempDir dir;
        const std::string path = dir.write(
            "b.vistaloom", pack(R"({"format":"com.vistaloom.board","assets":{"a":)" + c.record + "}}"));
        const ordered_json view = python_view(path);
        // entries[1] is project.json, as the layout test shows.
        const auto project = ordered_json::parse(view["entries"][1]["data"].get<std::string>());
        const auto& record = project["assets"]["a"];
        // Whatever the case, the dataUrl itself never reaches the packed record; usable content
        // moves into an entry and unusable content is dropped.
        EXPECT_FALSE(record.contains("dataUrl"));
        EXPECT_EQ(record.contains("file") ? std::optional(record["file"].get<std::string>()) : std::nullopt,
                  c.file);
        EXPECT_EQ(record.contains("mimeType") ? std::optional(record["mimeType"].get<std::string>())
                                              : std::nullopt,
                  c.mime);
        // The manifest, project.json and the "assets/" folder are always present, so what remains
        // counts asset entries: one when the record got both a file and a type, otherwise none.
        const size_t stored = view["entries"].size() - 3;
        EXPECT_EQ(stored, c.file && c.mime ? 1u : 0u);
    }
}

TEST(PackProject, TakesOverContentSentWithoutItsDataUrl) {
    // The earlier file keeps an old name whose extension the table would no longer give.
    const std::string first = pack(R"({"format":"com.vistaloom.board","assets":{"a":{"dataUrl":")" +
                                   data_url("image/jpeg", "old-a") + R"("},"b":{"dataUrl":")" +
                                   data_url("image/png", "old-b") + "\"}}}");
    // Record a brings no content and must take it from `first`, b brings new content that replaces
    // the old, and c has neither content nor an earlier entry.
    const std::string second =
        pack(R"({"format":"com.vistaloom.board","assets":{"a":{"mimeType":"image/jpeg","name":"kept"},)"
             R"("b":{"dataUrl":")" +
                 data_url("image/png", "new-b") + R"("},"c":{}}})",
             first);
    // Reading the container turns each stored entry back into a dataUrl on its record, which is
    // how the test sees what was taken over.
    auto decoded = decode_project_file(second);
    ASSERT_TRUE(decoded) << decoded.error();
    const auto snapshot = ordered_json::parse(decoded->json);
    // Keys come back in ascending order, and a's content is the bytes from the earlier file, not
    // anything the new record sent.
    EXPECT_EQ(snapshot["assets"]["a"], ordered_json({{"dataUrl", data_url("image/jpeg", "old-a")},
                                                     {"mimeType", "image/jpeg"},
                                                     {"name", "kept"}}));
    EXPECT_EQ(snapshot["assets"]["b"]["dataUrl"], data_url("image/png", "new-b"));
    // With nothing sent and nothing to take over, c stays an empty object: no "file" key is
    // invented for it.
    EXPECT_EQ(snapshot["assets"]["c"], ordered_json::object());

    // A plain JSON board holds its content inline; a save over it keeps that content too.
    const std::string plain = R"({"format":"com.vistaloom.board","assets":{"a":{"dataUrl":")" +
                              data_url("image/gif", "inline-a") + "\"}}}";
    // Here the previous file is a plain JSON board, not an archive, and the packer still finds a's
    // content in its inline dataUrl.
    auto over_plain = decode_project_file(
        pack(R"({"format":"com.vistaloom.board","assets":{"a":{"mimeType":"image/gif"}}})", plain));
    ASSERT_TRUE(over_plain) << over_plain.error();
    EXPECT_EQ(ordered_json::parse(over_plain->json)["assets"]["a"]["dataUrl"],
              data_url("image/gif", "inline-a"));
}

TEST(PackProject, TakesOverContentStoredUnderOtherNames) {
    // A board another program packed: its records name entries as that program liked. What opening
    // shows for an asset is the entry its record names, so that is what a save keeps.
    const ordered_json previous_board = {
        {"format", "com.vistaloom.board"},
        {"assets",
         {{"photo", {{"file", "assets/photos/IMG_0001.JPG"}, {"mimeType", "image/jpeg"}}},
          {"twin", {{"file", "assets/photos/IMG_0001.JPG"}, {"mimeType", "image/jpeg"}}},
          {"a", {{"file", "assets/photos/a.jpeg"}, {"mimeType", "image/jpeg"}}},
          {"logo", {{"file", "assets/logo.PNG"}, {"mimeType", "image/png"}}},
          {"raw", {{"file", "assets/misc/raw"}}}}}};
    // The earlier archive is built by hand so its entry names are ones this program would not
    // choose.
    StringSink previous;
    {
        ZipWriter zip(previous);
        ASSERT_TRUE(zip.add_deflated("project.json", previous_board.dump(), 6));
        ASSERT_TRUE(zip.add_stored("assets/photos/IMG_0001.JPG", "photo-bytes"));
        ASSERT_TRUE(zip.add_deflated("assets/photos/a.jpeg", "bytes-of-a", 6));
        // This entry sits at the name a would get from its id alone; a coming back as "bytes-of-a"
        // shows the lookup goes through the record's "file", not through the id.
        ASSERT_TRUE(zip.add_stored("assets/a.png", "stale-a")); // what a's name alone would find
        ASSERT_TRUE(zip.add_stored("assets/logo.PNG", "logo-bytes"));
        ASSERT_TRUE(zip.add_stored("assets/misc/raw", "raw-bytes"));
        ASSERT_TRUE(zip.finish());
    }
    // The save right after opening: every asset is already in the file, so none carries content.
    const std::string saved =
        pack(R"({"format":"com.vistaloom.board","assets":{"photo":{"mimeType":"image/jpeg"},)"
             R"("twin":{"mimeType":"image/jpeg"},"a":{"mimeType":"image/jpeg"},)"
             R"("logo":{"mimeType":"image/png"},"raw":{}}})",
             previous.bytes());
    auto decoded = decode_project_file(saved);
    ASSERT_TRUE(decoded) << decoded.error();
    auto assets = ordered_json::parse(decoded->json)["assets"];
    EXPECT_EQ(assets["photo"]["dataUrl"], data_url("image/jpeg", "photo-bytes"));
    // photo and twin name the same entry, and each record gets its own copy of that content.
    EXPECT_EQ(assets["twin"]["dataUrl"], data_url("image/jpeg", "photo-bytes"));
    EXPECT_EQ(assets["a"]["dataUrl"], data_url("image/jpeg", "bytes-of-a"));
    EXPECT_EQ(assets["logo"]["dataUrl"], data_url("image/png", "logo-bytes"));
    // raw had no mimeType, so its data URL carries application/octet-stream.
    EXPECT_EQ(assets["raw"]["dataUrl"], data_url("application/octet-stream", "raw-bytes"));

    // Written the way this program names entries: by asset id and type; a name it would have made
    // itself ("assets/<id>.<ext>", any extension) is kept.
    TempDir dir;
    const ordered_json view = python_view(dir.write("saved.vistaloom", saved));
    EXPECT_TRUE(view["bad"].is_null());
    std::vector<std::string> names;
    for (const auto& entry : view["entries"]) {
        names.push_back(entry["name"]);
    }
    // logo keeps "assets/logo.PNG" because it already has the form "assets/<id>.<ext>"; a's old
    // "assets/photos/a.jpeg" does not, so it is renamed by id and type; here the asset entries
    // come in ascending name order.
    EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "project.json", "assets/", "assets/a.jpg",
                                               "assets/logo.PNG", "assets/photo.jpg", "assets/raw.bin",
                                               "assets/twin.jpg"}));
    auto project = ordered_json::parse(view["entries"][1]["data"].get<std::string>());
    EXPECT_EQ(project["assets"]["photo"],
              ordered_json({{"file", "assets/photo.jpg"}, {"mimeType", "image/jpeg"}}));
    // raw gets a ".bin" name but no mimeType is added to its record.
    EXPECT_EQ(project["assets"]["raw"], ordered_json({{"file", "assets/raw.bin"}}));
}

TEST(PackProject, LeavesDamagedPreviousContentBehind) {
    std::string first = pack(R"({"format":"com.vistaloom.board","assets":{"a":{"dataUrl":")" +
                             data_url("image/png", "content-a") + R"("},"b":{"dataUrl":")" +
                             data_url("image/png", "content-b") + "\"}}}");
    // Assets are stored uncompressed, so their bytes appear literally in the archive; flipping the
    // lowest bit of the first one leaves a's entry with a CRC that no longer holds.
    first[first.find("content-a")] ^= 1;
    auto decoded = decode_project_file(
        pack(R"({"format":"com.vistaloom.board","assets":{"a":{"name":"a"},"b":{"mimeType":"image/png"}}})",
             first));
    ASSERT_TRUE(decoded) << decoded.error();
    const auto assets = ordered_json::parse(decoded->json)["assets"];
    // The damaged content is left out without failing the save: a comes back exactly as sent,
    // while b's intact content is still taken over.
    EXPECT_EQ(assets["a"], ordered_json({{"name", "a"}}));
    EXPECT_EQ(assets["b"]["dataUrl"], data_url("image/png", "content-b"));
}

TEST(PackProject, KeepsTheFirstOfARepeatedKeyAsTheShapeCheckDoes) {
    const std::string packed = pack(R"({"format":"com.vistaloom.board","name":"first","name":"second"})");
    auto decoded = decode_project_file(packed);
    ASSERT_TRUE(decoded);
    // The decoded text is compact JSON, and only the first "name" survives packing.
    EXPECT_EQ(decoded->json, R"({"format":"com.vistaloom.board","name":"first"})");
}

TEST(PackProject, WritesNumbersItReadsBackAndOneRecordPerAssetId) {
    // Doubles past the integer range must not come out as bare digits no reader accepts.
    auto huge = decode_project_file(
        pack(R"({"format":"com.vistaloom.board","x":1.8446744073709552e19,"y":-1.2345678901234567e19})"));
    ASSERT_TRUE(huge) << huge.error();
    const auto numbers = ordered_json::parse(huge->json);
    EXPECT_EQ(numbers["x"].get<double>(), 1.8446744073709552e19);
    EXPECT_EQ(numbers["y"].get<double>(), -1.2345678901234567e19);

    // An id given twice: the first record is written, with its own content.
    auto twice = decode_project_file(pack(R"({"format":"com.vistaloom.board","assets":{"a":{"dataUrl":")" +
                                          data_url("image/png", "first") + R"("},"a":{"dataUrl":")" +
                                          data_url("image/png", "second") + "\"}}}"));
    ASSERT_TRUE(twice) << twice.error();
    // The second record under "a" is dropped with its content; only "first" is stored.
    EXPECT_EQ(ordered_json::parse(twice->json)["assets"]["a"]["dataUrl"], data_url("image/png", "first"));
}

TEST(DecodeProjectFile, RoundTripsWithKeysInOrder) {
    const std::string packed = pack(R"({"nodes":[{"z":1,"a":2}],"format":"com.vistaloom.board","assets":{)"
                                    R"("q":{"dataUrl":")" +
                                    data_url("image/png", kPng) + R"("},"n":5}})");
    auto decoded = decode_project_file(packed);
    ASSERT_TRUE(decoded) << decoded.error();
    // Keys are sorted at every depth, including inside the nodes array, the asset with content
    // gains a mimeType from its data URL, and the non-object asset value 5 is kept as it is.
    EXPECT_EQ(decoded->json,
              R"({"assets":{"n":5,"q":{"dataUrl":")" + data_url("image/png", kPng) +
                  R"(","mimeType":"image/png"}},"format":"com.vistaloom.board","nodes":[{"a":2,"z":1}]})");

    // A plain JSON board comes back as it is, data URLs and all.
    auto plain = decode_project_file(
        R"({"format":"com.vistaloom.board","assets":{"a":{"dataUrl":"data:x;base64,QQ=="}}})");
    ASSERT_TRUE(plain);
    // The plain board's content is unchanged, yet its keys are still re-sorted: "assets" now
    // precedes "format".
    EXPECT_EQ(plain->json,
              R"({"assets":{"a":{"dataUrl":"data:x;base64,QQ=="}},"format":"com.vistaloom.board"})");
}

namespace {
// A container with the given entries, written by our writer (any name, no rewriting).
std::string container_with(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Like pack_entries: every entry stored under its exact name, with no manifest added.
    StringSink sink;
    ZipWriter zip(sink);
    for (const auto& [name, data] : entries) {
        EXPECT_TRUE(zip.add_stored(name, data));
    }
    EXPECT_TRUE(zip.finish());
    return sink.bytes();
}
} // namespace

TEST(DecodeProjectFile, RefusesWithItsTexts) {
    // Starts from a valid container and raises the declared size of assets/a.bin to 200 << 20 =
    // 209,715,200 bytes, over the 134,217,728-byte limit, while the real content stays four bytes.
    const std::string big_declared = [] {
        std::string bytes = container_with(
            {{"project.json", R"({"format":"com.vistaloom.board","assets":{"a":{"file":"assets/a.bin"}}})"},
             {"assets/a.bin", "tiny"}});
        // Declare 200 MB for assets/a.bin in both headers.
        const uint32_t declared = 200u << 20;
        // Each hit on the name is tested as the name inside a central header, which begins 46
        // bytes earlier with its uncompressed size at offset 24, or inside a local header, which
        // begins 30 bytes earlier with that size at offset 22.
        for (size_t at = 0; (at = bytes.find("assets/a.bin", at)) != std::string::npos; at += 1) {
            if (at >= 46 && bytes.compare(at - 46, 4, "PK\x01\x02") == 0) {
                std::memcpy(bytes.data() + at - 46 + 24, &declared, 4);
            } else if (at >= 30 && bytes.compare(at - 30, 4, "PK\x03\x04") == 0) {
                std::memcpy(bytes.data() + at - 30 + 22, &declared, 4);
            }
        }
        return bytes;
    }();
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"no project.json", container_with({{"manifest.json", "{}"}}), "项目包缺少 project.json"},
        {"an empty archive", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "项目包缺少 project.json"},
        {"a path that climbs out",
         container_with({{"project.json", R"({"assets":{"a":{"file":"assets/../x.png"}}})"}}),
         "非法资源路径: assets/../x.png"},
        {"a path outside assets",
         container_with({{"project.json", R"({"assets":{"a":{"file":"images/a.png"}}})"}}),
         "非法资源路径: images/a.png"},
        {"a missing asset entry",
         container_with({{"project.json", R"({"assets":{"a":{"file":"assets/a.png"}}})"}}),
         "项目包缺少 assets/a.png"},
        {"an entry declaring more than 128 MB", big_declared, "项目包内文件过大: assets/a.bin (超过 128 MB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_project_file(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // Looks like a container but is none: the ZIP reader's own text.
    auto garbage = decode_project_file(std::string("PK\x03\x08", 4) + "not an archive at all");
    ASSERT_FALSE(garbage);
    EXPECT_FALSE(garbage.error().empty());
    EXPECT_EQ(garbage.error().find("项目包"), std::string::npos);
}

TEST(PackProject, HoldsAssetsToTheSizeLimits) {
    // 134,217,728 is 128 × 2^20 and 402,653,184 is 384 × 2^20, three times the per-asset limit.
    EXPECT_EQ(kMaxAssetBytes, 134'217'728u);
    EXPECT_EQ(kMaxBoardAssetBytes, 402'653'184u);
    // The same rules with small limits: 6 bytes an asset, 18 for the board.
    const PackLimits limits{6, 18};
    const auto asset = [](const std::string& id, size_t bytes) {
        return "\"" + id + R"(":{"dataUrl":")" +
               data_url("application/octet-stream", std::string(bytes, 'z')) + "\"}";
    };
    const auto pack_limited = [&](const std::string& assets,
                                  std::optional<std::string_view> previous = std::nullopt) {
        Doc doc(R"({"format":"com.vistaloom.board","assets":{)" + assets + "}}");
        StringSink sink;
        // Timestamp 0 is enough here, since only success and refusal texts are checked.
        return pack_project(sink, doc.root, previous, 0, limits);
    };
    struct Case {
        const char* name;
        std::string assets;
        std::string error; // empty: packs
    };
    const Case cases[] = {
        {"exactly the asset limit", asset("a", 6), ""},
        {"one byte over it", asset("a", 7), "单个资源超过 128 MB 上限"},
        {"three assets filling the board", asset("a", 6) + "," + asset("b", 6) + "," + asset("c", 6), ""},
        {"one more byte", asset("a", 6) + "," + asset("b", 6) + "," + asset("c", 6) + "," + asset("d", 1),
         "项目资源超过 384 MB 上限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = pack_limited(c.assets);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
    // Content taken over from the previous file counts toward the board's total as well.
    const std::string previous = pack(R"({"format":"com.vistaloom.board","assets":{)" + asset("a", 6) + "," +
                                      asset("b", 6) + "," + asset("c", 6) + "}}");
    // a, b and c bring no content but take over 6 bytes each from `previous`, so d's single byte
    // makes 19, one over the board limit of 18.
    auto taken_over = pack_limited(R"("a":{},"b":{},"c":{},)" + asset("d", 1), previous);
    ASSERT_FALSE(taken_over);
    EXPECT_EQ(taken_over.error(), "项目资源超过 384 MB 上限");
}

TEST(WriteProjectBytes, ReplacesSafelyAndRefusesWhatCannotBeRead) {
    TempDir dir;
    const std::string board = dir.write("b.vistaloom", "old");
    const std::string next = pack(R"({"format":"com.vistaloom.board","name":"next"})");
    ASSERT_TRUE(write_project_bytes(board, next));
    EXPECT_EQ(read_file(board), next);
    // Only the board itself is in the directory, so the write left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A folder left at the name older versions wrote their temporary file to is in nobody's way.
    dir.mkdir("c.vistaloom.part");
    const std::string blocked = dir / "c.vistaloom";
    // The save succeeds even though a folder occupies that neighbouring ".part" name.
    ASSERT_TRUE(write_project_bytes(blocked, next));
    EXPECT_EQ(read_file(blocked), next);

    // Bytes this program would refuse to open never replace a board.
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"not a ZIP archive", "PK\x03\x04 and nothing else",
         "保存失败，原文件保持不变: 写出的文件无法读回 (项目文件已损坏: 不是有效的 ZIP 压缩包)"},
        {"no project.json", pack_entries({{"manifest.json", "{}"}}),
         "保存失败，原文件保持不变: 写出的文件无法读回 (项目包缺少 project.json)"},
        {"an asset outside assets/",
         pack_entries({{"project.json",
                        R"({"format":"com.vistaloom.board","assets":{"a":{"file":"assets/../a.png"}}})"}}),
         "保存失败，原文件保持不变: 写出的文件无法读回 (非法资源路径: assets/../a.png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused write leaves the board holding exactly `next`: a written file that cannot
        // be read back never takes the board's place.
        auto refused = write_project_bytes(board, c.bytes);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.error);
        EXPECT_EQ(read_file(board), next);
    }
    // The three entries are b.vistaloom, the c.vistaloom.part folder and c.vistaloom, so the
    // refused writes left nothing behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);

    // A missing parent directory is reported with the system's error text after the save-failed
    // prefix.
    auto failed = write_project_bytes(dir / "missing/x.vistaloom", next);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "保存失败: No such file or directory");
    // A path ending in a slash is refused; only the refusal is checked, not its text.
    auto no_parent = write_project_bytes("x.vistaloom.d/", next);
    ASSERT_FALSE(no_parent);
}

TEST(EnsureVistaloomPath, FixesOnlyTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b.vistaloom", "/a/b.vistaloom"},  {"/a/b", "/a/b.vistaloom"},
        {"/a/b.json", "/a/b.vistaloom"},       {"/a/Board.VISTALOOM", "/a/Board.vistaloom"},
        {"/a/b.tar.gz", "/a/b.tar.vistaloom"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ensure_vistaloom_path(in), out);
    }
}

TEST(ReadProjectSnapshot, ChecksNameSizeAndShape) {
    TempDir dir;
    const std::string good = dir.write("g.vistaloom", pack(R"({"format":"com.vistaloom.board"})"));
    auto ok = read_project_snapshot(good);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->json, R"({"format":"com.vistaloom.board"})");

    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {dir.write("g.VISTALOOM", "x"), "只能打开 .vistaloom 项目文件"},
        {dir / "none.vistaloom", "找不到文件: No such file or directory"},
        {dir.write("shape.vistaloom", R"({"format":"com.vistaloom.Board"})"),
         "未知项目格式: com.vistaloom.Board"},
        {dir.write("array.vistaloom", "[1]"), "项目文件根节点必须是对象"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = read_project_snapshot(c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(DecodeProjectFile, ReadsArchivesOfOtherWriters) {
    TempDir dir;
    dir.write(
        "src/project.json",
        R"({"format":"com.vistaloom.board","assets":{"a":{"file":"assets/a.png","mimeType":"image/png"}}})");
    // The same two files are packed by every writer, so each case must decode to the same data
    // URL.
    dir.write("src/assets/a.png", kPng);
    // To a pipe ("-") Python cannot go back to the local headers, so it writes data descriptors.
    dir.write("pack.py", R"(import sys, zipfile
target = sys.stdout.buffer if sys.argv[1] == "-" else sys.argv[1]
with zipfile.ZipFile(target, "w") as z:
    for name, method in (("project.json", zipfile.ZIP_DEFLATED), ("assets/a.png", zipfile.ZIP_STORED)):
        info = zipfile.ZipInfo(name)
        info.compress_type = method
        with open(name, "rb") as f, z.open(info, "w", force_zip64="zip64" in sys.argv) as entry:
            entry.write(f.read())
)");
    // Each writer packs the same two files its own way. The streaming ones set the data-descriptor flag
    // and still write the uncompressed size (libarchive also the ZIP64 field) into the local header.
    struct Case {
        const char* name;
        const char* command; // run in src/, writing to $OUT
    };
    const Case cases[] = {
        {"Info-ZIP", R"(zip -qr "$OUT" project.json assets)"},
        {"Info-ZIP to a pipe", R"(zip -qr - project.json assets | cat > "$OUT")"},
        {"bsdtar", R"(bsdtar --format zip -cf "$OUT" project.json assets/a.png)"},
        {"bsdtar, stored",
         R"(bsdtar --format zip --options zip:compression=store -cf "$OUT" project.json assets/a.png)"},
        {"bsdtar, ZIP64", R"(bsdtar --format zip --options zip:zip64 -cf "$OUT" project.json assets/a.png)"},
        {"Python", R"(python3 ../pack.py "$OUT")"},
        {"Python to a pipe", R"(python3 ../pack.py - | cat > "$OUT")"},
        {"Python, ZIP64", R"(python3 ../pack.py "$OUT" zip64)"},
    };
    // Each writer gets its own numbered file, so a failing case cannot leave bytes that a later
    // case reads.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / ("board" + std::to_string(++number) + ".vistaloom");
        // env puts the target path in OUT, and the shell changes into src/ so the archive holds
        // relative names such as "assets/a.png".
        vistaloom::testing::run_process(
            {"/usr/bin/env", "OUT=" + path, "/bin/sh", "-c", "cd '" + (dir / "src") + "' && " + c.command},
            "");
        auto snapshot = read_project_snapshot(path);
        ASSERT_TRUE(snapshot) << snapshot.error();
        // Whatever the writer, method, data descriptors or ZIP64 fields, the asset comes back as
        // the same bytes with the type from its record.
        EXPECT_EQ(ordered_json::parse(snapshot->json)["assets"]["a"]["dataUrl"], data_url("image/png", kPng));
    }
}
