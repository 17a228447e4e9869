// The picture server over real sockets, serving real board files written by Python's zipfile and by
// the app's own save: who it answers, what bytes it answers, and how long a board stays served.
#include "project/board_by_reference.h"
#include "shell/app_identity.h"
#include "shell/pictures/picture_server.h"
#include "tests/pictures/test_pictures.h"
#include "tests/support/http_client.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace vistaloom;
using namespace vistaloom::testing;
using nlohmann::json;

namespace {

// One zip entry. deflated picks ZIP_DEFLATED over ZIP_STORED in the script below.
struct Entry {
    std::string name;
    std::string bytes;
    bool deflated = false;
};

// A board file written by Python's zipfile: project.json (deflated) holding `assets`, then `entries`.
std::string python_board(const TempDir& dir, const std::string& file, const json& assets,
                         const std::vector<Entry>& entries) {
    // Only the assets differ between boards. The other fields are the least a board needs.
    const json snapshot = {{"format", "com.vistaloom.board"}, {"version", 2},           {"name", "b"},
                           {"artboards", json::array()},      {"nodes", json::array()}, {"assets", assets}};
    json listing = json::array();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string source = dir.write("src/" + file + "/" + std::to_string(i), entries[i].bytes);
        // A triple of entry name, source path and the deflated flag, read back by the script from
        // argv[3] as JSON.
        listing.push_back({entries[i].name, source, entries[i].deflated});
    }
    const std::string path = dir / file;
    // project.json is written first, then the entries in the order given, so their place in the
    // archive follows the vector.
    run_process({"/usr/bin/env", "python3", "-c",
                 "import json, sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                 "    z.writestr('project.json', sys.argv[2], zipfile.ZIP_DEFLATED)\n"
                 "    for name, source, deflated in json.loads(sys.argv[3]):\n"
                 "        z.write(source, name, zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED)\n",
                 path, snapshot.dump(), listing.dump()},
                "");
    return path;
}

json asset(const std::string& id, const std::string& mime, const std::string& file) {
    return {{"id", id}, {"mimeType", mime}, {"file", file}};
}

// Bytes that do not compress, so a deflated entry is as long as a stored one.
std::string noise(size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every run. Different seeds make entries that differ
    // from each other.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // Each byte is the low 8 bits of one 32-bit draw.
        c = static_cast<char>(random());
    }
    return bytes;
}

// Where an entry's data starts in the file, as Python's zipfile reads the local header.
size_t data_offset(const std::string& path, const std::string& name) {
    // A local header is 30 fixed bytes, ending with the name length and the extra-field length as
    // little-endian 16-bit values at offsets 26 and 28. The data follows both. For example, a
    // header at 1000 with a 12-byte name and no extra starts its data at 1042. The extra length is
    // read from the local header because it may differ from the one in the central directory.
    return std::stoul(run_process({"/usr/bin/env", "python3", "-c",
                                   "import struct, sys, zipfile\n"
                                   "z = zipfile.ZipFile(sys.argv[1])\n"
                                   "i = z.getinfo(sys.argv[2])\n"
                                   "f = open(sys.argv[1], 'rb'); f.seek(i.header_offset)\n"
                                   "h = f.read(30)\n"
                                   "n, e = struct.unpack('<HH', h[26:30])\n"
                                   "print(i.header_offset + 30 + n + e)\n",
                                   path, name},
                                  ""));
}

// XOR with 0x55 changes the byte whatever it was. The file is rewritten in place and keeps its
// length.
void flip_byte(const std::string& path, size_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const char c = static_cast<char>(file.get() ^ 0x55);
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(c);
}

class PictureServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One server per test, answering only the app's page origin.
        auto started = PictureServer::start({.page_origin = kAppOrigin});
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }

    // The asset base of the board at `path`, opened by reference and served.
    std::string serve(const std::string& path) {
        auto opened = open_board_by_reference(path, true);
        EXPECT_TRUE(opened) << opened.error();
        // On failure it returns an empty base, so later requests go to a wrong address and fail
        // their own checks.
        return opened ? server->serve(opened->board) : std::string();
    }

    // Members are destroyed in reverse order, so server is destroyed before dir and its files.
    TempDir dir;
    std::unique_ptr<PictureServer> server;
};

} // namespace

TEST_F(PictureServerTest, OriginalsAreTheBytesAsStored) {
    const std::string photo = red_blue_jpeg(120, 80);
    const std::string document = noise(300000, 1);
    // Deflating this leaves almost nothing, so content-length must give the inflated size, not the
    // stored one.
    const std::string text(200000, 'x'); // deflates to almost nothing
    const std::string path = python_board(dir, "a.vistaloom",
                                          {{"photo", asset("photo", "image/jpeg", "assets/photo.jpg")},
                                           {"doc", asset("doc", "application/pdf", "assets/doc.pdf")},
                                           {"notes", asset("notes", "text/plain", "assets/notes.txt")},
                                           {"a b/c%", asset("a b/c%", "image/jpeg", "assets/photo.jpg")}},
                                          {{"assets/photo.jpg", photo, false},
                                           {"assets/doc.pdf", document, true},
                                           {"assets/notes.txt", text, true}});
    const std::string base = serve(path);
    // Every asset base is the loopback address and the server's port, followed by a path.
    ASSERT_TRUE(base.starts_with("http://127.0.0.1:" + std::to_string(server->port()) + "/")) << base;
    struct Case {
        std::string id; // as the page writes it: encodeURIComponent
        const std::string& bytes;
        const char* type;
    };
    const Case cases[] = {{"photo", photo, "image/jpeg"},
                          {"doc", document, "application/pdf"},
                          {"notes", text, "text/plain"},
                          {"a%20b%2Fc%25", photo, "image/jpeg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const HttpAnswer answer = http_get(base + c.id);
        EXPECT_EQ(answer.status, 200);
        // EXPECT_TRUE on == instead of EXPECT_EQ, so a mismatch prints only the size and not
        // hundreds of kilobytes.
        EXPECT_TRUE(answer.body == c.bytes) << answer.body.size() << " bytes";
        EXPECT_EQ(answer.header("content-type"), c.type);
        EXPECT_EQ(answer.header("content-length"), std::to_string(c.bytes.size()));
        EXPECT_EQ(answer.header("access-control-allow-origin"), "vistaloom://app");
        EXPECT_EQ(answer.header("cache-control"), "no-store");
    }
}

TEST_F(PictureServerTest, OnlyTheSecretHostAndGetAreServed) {
    const std::string path =
        python_board(dir, "a.vistaloom", {{"p", asset("p", "image/jpeg", "assets/p.jpg")}},
                     {{"assets/p.jpg", red_blue_jpeg(40, 20)}});
    const std::string base = serve(path);
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server->port());
    const std::string target = base.substr(prefix.size()) + "p"; // "/<secret>/board/<token>/asset/p"
    // The 64 characters after the leading slash.
    const std::string secret = target.substr(1, 64);
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    ASSERT_EQ(http_request(server->port(), "GET", target, host).status, 200);

    std::string near_secret = secret;
    // Only the last character changes, so this wrong secret shares 63 characters with the right
    // one and a prefix match would let it through.
    near_secret[63] = near_secret[63] == '0' ? '1' : '0';
    // Skips the slash and the 64 secret characters.
    const std::string after_secret = target.substr(65); // "/board/<token>/asset/p"
    struct Case {
        const char* name;
        std::string method, target, host;
        std::vector<std::string> headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"no secret", "GET", after_secret, host, {}, 404},
        {"another secret", "GET", "/" + near_secret + after_secret, host, {}, 404},
        {"the secret cut short", "GET", "/" + secret.substr(0, 63) + after_secret, host, {}, 404},
        {"the secret alone", "GET", "/" + secret, host, {}, 404},
        {"a name for the address", "GET", target, "localhost:" + std::to_string(server->port()), {}, 404},
        {"another site's name (DNS rebinding)", "GET", target, "attacker.example", {}, 404},
        {"another port", "GET", target, "127.0.0.1:1", {}, 404},
        {"another origin's page", "GET", target, host, {"Origin: https://attacker.example"}, 404},
        {"the app page", "GET", target, host, {"Origin: vistaloom://app"}, 200},
        {"POST", "POST", target, host, {"Content-Length: 0"}, 405},
        {"PUT", "PUT", target, host, {"Content-Length: 0"}, 405},
        {"HEAD", "HEAD", target, host, {}, 405},
        {"OPTIONS", "OPTIONS", target, host, {"Origin: vistaloom://app"}, 405},
        {"POST without the secret", "POST", after_secret, host, {"Content-Length: 0"}, 404},
        {"an unknown asset", "GET", target + "x", host, {}, 404},
        {"an unknown board",
         "GET",
         "/" + secret + "/board/0123456789abcdef0123456789abcdef/asset/p",
         host,
         {},
         404},
        {"a path instead of a board", "GET", "/" + secret + "/board/" + path + "/asset/p", host, {}, 404},
        {"climbing out", "GET", "/" + secret + "/board/../../etc/passwd", host, {}, 404},
        {"a level of 0", "GET", target + "?level=0", host, {}, 404},
        {"a level past the largest", "GET", target + "?level=8193", host, {}, 404},
        {"a level that is no number", "GET", target + "?level=big", host, {}, 404},
        {"another parameter", "GET", target + "?level=64&x=1", host, {}, 404},
        {"no bench without --bench", "GET", "/" + secret + "/bench/bytes?n=10", host, {}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = http_request(server->port(), c.method, c.target, c.host, c.headers);
        EXPECT_EQ(answer.status, c.status);
        // Every 404 has an empty body, so one refusal cannot be told from another.
        if (c.status == 404) {
            EXPECT_EQ(answer.body, ""); // no detail: every refusal looks the same
        }
        if (c.status == 405) {
            EXPECT_EQ(answer.header("allow"), "GET");
        }
        // The CORS header is on every answer, refusals included.
        EXPECT_EQ(answer.header("access-control-allow-origin"), "vistaloom://app");
    }
}

TEST_F(PictureServerTest, DamagedEntriesAnswer500NeverOtherBytes) {
    const std::string stored = noise(50000, 2);
    const std::string deflated = noise(50000, 3);
    const std::string path = python_board(
        dir, "a.vistaloom",
        {{"s", asset("s", "image/png", "assets/s.png")}, {"d", asset("d", "image/png", "assets/d.png")}},
        {{"assets/s.png", stored, false}, {"assets/d.png", deflated, true}});
    // Each entry is changed 1000 bytes into its data. Noise keeps the deflated entry as long as
    // the stored one, 50000 bytes, so the offset falls inside both.
    flip_byte(path, data_offset(path, "assets/s.png") + 1000);
    flip_byte(path, data_offset(path, "assets/d.png") + 1000);
    const std::string base = serve(path); // damage is found when content is read, not when opening
    for (const char* id : {"s", "d"}) {
        SCOPED_TRACE(id);
        const HttpAnswer answer = http_get(base + id);
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
        // The body is a short text naming the damaged entry, never any of its content.
        EXPECT_LT(answer.body.size(), 200u);
        EXPECT_NE(answer.body.find(std::string("assets/") + id + ".png"), std::string::npos) << answer.body;
        // The level route reads the same content and must fail the same way.
        const HttpAnswer level = http_get(base + id + "?level=64");
        EXPECT_EQ(level.status, 500);
    }
}

TEST_F(PictureServerTest, ABoardKeepsServingWhatWasOpenedAfterASaveRenamesOverIt) {
    const std::string before = red_blue_jpeg(60, 40);
    const std::string after = red_blue_jpeg(80, 40);
    const std::string path = python_board(
        dir, "a.vistaloom", {{"p", asset("p", "image/jpeg", "assets/p.jpg")}}, {{"assets/p.jpg", before}});
    const std::string base = serve(path);
    // A save writes "<name>.part" and renames it over the board.
    const std::string replacement =
        python_board(dir, "a.vistaloom.part", {{"p", asset("p", "image/jpeg", "assets/p.jpg")}},
                     {{"assets/p.jpg", after}});
    // Renaming replaces the directory entry only. The server keeps serving the file it opened.
    std::filesystem::rename(replacement, path);
    EXPECT_TRUE(http_get(base + "p").body == before);
    // A level of 4096 is larger than the picture, so the width stays 60. That is the old file's
    // width, not the new one's 80.
    EXPECT_EQ(decode_picture(http_get(base + "p?level=4096").body).width, 60);
    // Opening the board again serves the new file under a new token; the old token still serves the old.
    const std::string reopened = serve(path);
    // Each opening gets its own token, so the base changes.
    EXPECT_NE(reopened, base);
    EXPECT_TRUE(http_get(reopened + "p").body == after);
    EXPECT_TRUE(http_get(base + "p").body == before);
}

TEST_F(PictureServerTest, AFileCutShortInPlaceAnswers500) {
    const std::string path =
        python_board(dir, "a.vistaloom", {{"p", asset("p", "image/png", "assets/p.png")}},
                     {{"assets/p.png", noise(200000, 4)}});
    const std::string base = serve(path);
    // Something rewrites the file in place: the mapping's pages past the new end are gone.
    std::filesystem::resize_file(path, 1000);
    const HttpAnswer answer = http_get(base + "p");
    // The read past the new end must come back as a 500 that names the entry.
    EXPECT_EQ(answer.status, 500);
    EXPECT_NE(answer.body.find("assets/p.png"), std::string::npos) << answer.body;
}

// Tracing the cache: boards 0 to 7 fill it. The fetch of board 0 at i = 7 makes board 1 the
// oldest, then board 2. Opening board 8 drops board 1, and opening board 9 drops board 2.
TEST_F(PictureServerTest, TheEightBoardsUsedLastStayServed) {
    std::vector<std::string> bases;
    for (int i = 0; i < 10; ++i) {
        const std::string path = python_board(dir, "b" + std::to_string(i) + ".vistaloom",
                                              {{"p", asset("p", "image/png", "assets/p.png")}},
                                              {{"assets/p.png", std::to_string(i)}});
        bases.push_back(serve(path));
        if (i == 7) {
            // Board 0 is fetched again before boards 8 and 9 open: boards 1 and 2 are then the oldest.
            ASSERT_EQ(http_get(bases[0] + "p").status, 200);
        }
    }
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const HttpAnswer answer = http_get(bases[static_cast<size_t>(i)] + "p");
        const bool dropped = i == 1 || i == 2;
        EXPECT_EQ(answer.status, dropped ? 404 : 200);
        if (!dropped) {
            EXPECT_EQ(answer.body, std::to_string(i));
        }
    }
}

TEST_F(PictureServerTest, LevelsAndFormatsLeftToThePage) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
    const std::string path =
        python_board(dir, "a.vistaloom",
                     {{"photo", asset("photo", "image/jpeg", "assets/photo.jpg")},
                      {"vector", asset("vector", "image/svg+xml", "assets/vector.svg")}},
                     {{"assets/photo.jpg", red_blue_jpeg(900, 600), true}, {"assets/vector.svg", svg}});
    const std::string base = serve(path);
    const HttpAnswer level = http_get(base + "photo?level=256");
    EXPECT_EQ(level.status, 200);
    EXPECT_EQ(level.header("content-type"), "image/jpeg");
    EXPECT_EQ(level.header("access-control-allow-origin"), "vistaloom://app");
    const Decoded decoded = decode_picture(level.body);
    // 900 × 600 at level 256 gives a height of 600 × 256 / 900 = 170.67, rounded to 171.
    EXPECT_EQ(std::pair(decoded.width, decoded.height), std::pair(256, 171));

    const HttpAnswer vector = http_get(base + "vector?level=256");
    // The SVG cannot be reduced here, so the level route answers 415, while the original route
    // still serves the file as stored.
    EXPECT_EQ(vector.status, 415);
    EXPECT_EQ(http_get(base + "vector").body, svg);
}

TEST_F(PictureServerTest, APictureBombsLevelIsRefusedAndTheServerGoesOn) {
    const std::string bomb = jpeg_claiming(60000, 60000, true);
    const std::string path =
        python_board(dir, "a.vistaloom",
                     {{"bomb", asset("bomb", "image/jpeg", "assets/bomb.jpg")},
                      {"photo", asset("photo", "image/jpeg", "assets/photo.jpg")}},
                     {{"assets/bomb.jpg", bomb, true}, {"assets/photo.jpg", red_blue_jpeg(900, 600), true}});
    const std::string base = serve(path);
    // 422, not 415: the page must not go on to decode the original itself.
    const HttpAnswer level = http_get(base + "bomb?level=512");
    EXPECT_EQ(level.status, 422);
    // The refusal text is the one reduce_picture gives for this header.
    EXPECT_EQ(level.body, "图片有 60000 × 60000 像素，边长超过 32768 像素的上限");
    // The same server answers a normal level right after the refusal.
    EXPECT_EQ(http_get(base + "photo?level=256").status, 200);
}

TEST_F(PictureServerTest, PicturesAreReducedBelowTheAppsPriority) {
    const std::string path =
        python_board(dir, "a.vistaloom", {{"photo", asset("photo", "image/jpeg", "assets/photo.jpg")}},
                     {{"assets/photo.jpg", red_blue_jpeg(900, 600), true}});
    // A level request, so the threads that reduce pictures exist when /proc is read below.
    ASSERT_EQ(http_get(serve(path) + "photo?level=256").status, 200);
    // Each thread's nice value, field 19 of its stat line (after the name in parentheses).
    std::vector<int> nice_values;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The thread name may hold spaces and parentheses, so parsing starts after the last ')'
        // and its following space. The first field read is then field 3.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        // Reads fields 3 to 19 in turn, leaving field 19 in field.
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        nice_values.push_back(std::stoi(field));
    }
    // At least one thread runs at nice 10, and at least one at 0.
    EXPECT_NE(std::ranges::find(nice_values, 10), nice_values.end());
    EXPECT_NE(std::ranges::find(nice_values, 0), nice_values.end()) << "the test itself runs at 0";
}
