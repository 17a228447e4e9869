// Board files written from content the page staged before the save: byte for byte what the same
// content sent inline gives, and refused before anything is written when the content is not there.
#include "project/base64.h"
#include "project/container.h"
#include "project/zip_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

using namespace vistaloom;
using vistaloom::testing::TempDir;

namespace {

// Keeps the parser and the padded text alive as long as root, since a dom::element points into the
// parser's buffers. Both are constructed before the body parses into root.
struct Doc {
    simdjson::dom::parser parser;
    simdjson::padded_string text;
    simdjson::dom::element root;
    explicit Doc(const std::string& json) : text(json) { root = parser.parse(text).value(); }
};

// Inline records carry content this way, so the inline side of each comparison can be built from
// the same bytes as the staged side.
std::string data_url(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + base64_encode(bytes);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Staged content held in memory, with no file to copy from and no checksum known.
struct HeldBytes final : StagedBytes {
    // bytes is a view into owned, so it stays valid only while this object is not copied or moved.
    // Here it is always held by shared_ptr. crc is left unset.
    HeldBytes(std::string content, std::string type) : owned(std::move(content)) {
        bytes = owned;
        mime_type = std::move(type);
    }
    std::string owned;
};

// Staged content in a file of its own, mapped, as the picture server keeps it.
struct FileBytes final : StagedBytes {
    // Zero-length content is not mapped, so bytes stays empty for it. The checksum is computed up
    // front from the same content, unlike HeldBytes.
    FileBytes(const std::string& path, const std::string& content, std::string type) {
        std::ofstream(path, std::ios::binary) << content;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (!content.empty()) {
            bytes = {static_cast<const char*>(::mmap(nullptr, content.size(), PROT_READ, MAP_SHARED, fd, 0)),
                     content.size()};
        }
        mime_type = std::move(type);
        crc = crc32_update(0, content);
    }
    // Unmaps only what the constructor mapped, then closes the descriptor in every case.
    ~FileBytes() override {
        if (!bytes.empty()) {
            ::munmap(const_cast<char*>(bytes.data()), bytes.size());
        }
        ::close(fd);
    }
};

using Staged = std::map<std::string, std::shared_ptr<const StagedBytes>, std::less<>>;

// The lambda holds staged by reference, so the map must outlive every pack that uses it.
// std::less<> lets find take the string_view without building a string. An unknown reference gives
// nullptr.
StagedLookup lookup_in(const Staged& staged) {
    return [&staged](std::string_view ref) -> std::shared_ptr<const StagedBytes> {
        auto found = staged.find(ref);
        return found != staged.end() ? found->second : nullptr;
    };
}

std::string board(const std::string& assets) {
    return R"({"format":"com.vistaloom.board","name":"板","nodes":[],"assets":{)" + assets + "}}";
}

} // namespace

TEST(StagedContent, IsStoredByteForByteAsTheSameContentSentInline) {
    TempDir dir;
    // Begins with JPEG bytes but is staged as image/png. Its record names image/jpeg, and the
    // inline twin uses image/jpeg, so the record's type must win.
    const std::string photo = std::string("\xff\xd8\xff\xe0", 4) + std::string(300000, 'j');
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    Staged staged = {
        {"r-photo", std::make_shared<FileBytes>(dir / "photo", photo, "image/png")},
        {"r-png", std::make_shared<HeldBytes>(png, "image/png")},
        {"r-empty", std::make_shared<FileBytes>(dir / "empty", "", "image/gif")},
        {"r-doc", std::make_shared<FileBytes>(dir / "doc", "%PDF", "application/pdf")},
    };
    struct Case {
        const char* name;
        std::string staged_record;
        std::string inline_record;
    };
    // Each staged record is paired with the inline record it must pack to. A record without
    // mimeType takes the upload's type. An empty dataUrl falls back to the staged reference. A
    // non-empty dataUrl is used as sent, so the reference "gone", absent from the map, is never
    // looked up.
    const Case cases[] = {
        {"the type it was uploaded with", R"({"id":"a","staged":"r-png"})",
         R"({"id":"a","dataUrl":")" + data_url("image/png", png) + "\"}"},
        {"the record's type before the upload's",
         R"({"mimeType":"image/jpeg","name":"p.jpg","staged":"r-photo"})",
         R"({"mimeType":"image/jpeg","name":"p.jpg","dataUrl":")" + data_url("image/jpeg", photo) + "\"}"},
        {"empty content", R"({"staged":"r-empty"})", R"({"dataUrl":")" + data_url("image/gif", "") + "\"}"},
        {"an empty data URL gives way", R"({"dataUrl":"","staged":"r-doc"})",
         R"({"dataUrl":")" + data_url("application/pdf", "%PDF") + "\"}"},
        {"a data URL wins as sent",
         R"({"dataUrl":")" + data_url("image/png", "sent") + R"(","staged":"gone"})",
         R"({"dataUrl":")" + data_url("image/png", "sent") + "\"}"},
    };
    std::string staged_assets;
    std::string inline_assets;
    // Joins all cases into one board with ids "a", "b", and so on, with a comma before every
    // member but the first.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = "\"" + std::string(1, static_cast<char>('a' + i)) + "\":";
        staged_assets += (i > 0 ? "," : "") + id + cases[i].staged_record;
        inline_assets += (i > 0 ? "," : "") + id + cases[i].inline_record;
    }
    // The staged board goes to a file, as saves write it (content copied from the staged files there).
    Doc staged_doc(board(staged_assets));
    const std::string path = dir / "staged.vistaloom";
    {
        // Packed through a real descriptor, so content copied from the mapped files is compared as
        // written to disk. Both packs get the same value 1765000000, so only the assets can make
        // them differ.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        FdSink sink(fd);
        auto written =
            pack_project(sink, staged_doc.root, std::nullopt, 1765000000, {}, {}, lookup_in(staged));
        ::close(fd);
        ASSERT_TRUE(written) << written.error();
    }
    Doc inline_doc(board(inline_assets));
    StringSink inline_sink;
    ASSERT_TRUE(pack_project(inline_sink, inline_doc.root, std::nullopt, 1765000000));
    // EXPECT_TRUE on == keeps a mismatch from printing two archives of several hundred kilobytes.
    EXPECT_TRUE(read_file(path) == inline_sink.bytes());

    // One case at a time, so that a difference names its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc one_staged(board("\"a\":" + c.staged_record));
        Doc one_inline(board("\"a\":" + c.inline_record));
        StringSink from_staged;
        StringSink from_inline;
        auto written = pack_project(from_staged, one_staged.root, std::nullopt, 0, {}, {}, lookup_in(staged));
        ASSERT_TRUE(written) << written.error();
        ASSERT_TRUE(pack_project(from_inline, one_inline.root, std::nullopt, 0));
        EXPECT_TRUE(from_staged.bytes() == from_inline.bytes());
        // The stored JSON must not keep any staged reference; only the content replaces it.
        auto decoded = decode_project_file(from_staged.bytes());
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->json.find("staged"), std::string::npos) << decoded->json;
    }
}

TEST(StagedContent, WhatCannotBeStoredIsRefusedBeforeAnythingIsWritten) {
    Staged staged = {
        {"six", std::make_shared<HeldBytes>(std::string(6, 's'), "image/png")},
        {"seven", std::make_shared<HeldBytes>(std::string(7, 's'), "image/png")},
    };
    // The same rules with small limits: 6 bytes an asset, 18 for the board.
    const PackLimits limits{6, 18};
    const std::string inline_six = R"({"dataUrl":")" + data_url("image/png", std::string(6, 'i')) + "\"}";
    struct Case {
        const char* name;
        std::string assets;
        bool with_lookup;
        std::string error; // empty: packs
    };
    // An unknown reference fails the save even beside one that resolves. With no lookup at all,
    // every staged reference is treated as gone.
    const Case cases[] = {
        {"an unknown reference", R"("a":{"staged":"six"},"b":{"staged":"withdrawn"})", true,
         std::string(kStagedContentGoneText)},
        {"nothing takes uploads", R"("a":{"staged":"six"})", false, std::string(kStagedContentGoneText)},
        {"exactly the asset limit", R"("a":{"staged":"six"})", true, ""},
        {"one byte over it", R"("a":{"staged":"seven"})", true, "单个资源超过 128 MB 上限"},
        {"inline and staged filling the board",
         R"("a":{"staged":"six"},"b":{"staged":"six"},"c":)" + inline_six, true, ""},
        {"and one byte more",
         R"("a":{"staged":"six"},"b":{"staged":"six"},"c":)" + inline_six + R"(,"d":{"dataUrl":")" +
             data_url("image/png", "x") + "\"}",
         true, "项目资源超过 384 MB 上限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(board(c.assets));
        StringSink sink;
        // A default-constructed StagedLookup is empty, standing for a runner that takes no
        // uploads.
        auto packed = pack_project(sink, doc.root, std::nullopt, 0, limits, {},
                                   c.with_lookup ? lookup_in(staged) : StagedLookup());
        if (c.error.empty()) {
            EXPECT_TRUE(packed) << packed.error();
        } else {
            ASSERT_FALSE(packed);
            EXPECT_EQ(packed.error(), c.error);
            // Every refusal leaves the sink untouched, so all checks finish before the first byte
            // is written.
            EXPECT_EQ(sink.bytes(), "");
        }
    }
}
