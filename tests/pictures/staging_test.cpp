// Uploads to the picture server over real sockets: what comes back, who may upload, the limits, and
// where the bytes live while they are staged.
#include "shell/app_identity.h"
#include "shell/pictures/picture_server.h"
#include "tests/pictures/test_pictures.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <random>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace vistaloom;
using namespace vistaloom::testing;
using nlohmann::json;

namespace {

// The page's Origin header, sent by request() unless a caller passes its own header list.
const std::string kPage = "Origin: vistaloom://app";

// Pseudo-random bytes from a fixed seed, so a failing case repeats exactly. Each byte is the low 8
// bits of one 32-bit draw.
std::string noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// `body` in chunked transfer coding, `piece` bytes a chunk.
std::string chunked(const std::string& body, size_t piece) {
    // For example, "abcde" with `piece` 2 gives "2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n". An
    // empty body gives only the final "0\r\n\r\n".
    std::string out;
    for (size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// A connection that has sent `request` and is kept open; -1 when it could not be made.
int send_and_wait(uint16_t port, const std::string& request) {
    // Connects blocking, and requires a single send to take the whole request; a short send counts
    // as a failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ADD_FAILURE() << "cannot send to port " << port;
        ::close(fd);
        return -1;
    }
    return fd;
}

// The staged content's open files: what a staged upload holds on to while nothing names it.
size_t open_files_in(const std::string& folder) {
    // The error check skips descriptors that close between the listing and reading their link,
    // such as the one the listing itself uses.
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(folder + "/")) {
            ++count;
        }
    }
    return count;
}

// Starts a PictureServer and offers upload and request helpers that carry the page's Origin and
// the right Host.
class StagingTest : public ::testing::Test {
protected:
    // Checks that the staging URL points at this server's loopback address and port before cutting
    // it down to its path.
    void start(PictureServerOptions options = {.page_origin = kAppOrigin}) {
        auto started = PictureServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        const std::string url = server->staging_url();
        const std::string origin = "http://127.0.0.1:" + std::to_string(server->port());
        ASSERT_TRUE(url.starts_with(origin + "/")) << url;
        root = url.substr(origin.size()); // "/<secret>/staging/"
        host = "127.0.0.1:" + std::to_string(server->port());
    }

    // The default header list is just the page's Origin. A caller that passes its own list leaves
    // the Origin out unless it adds it back.
    HttpAnswer request(const std::string& method, const std::string& target,
                       std::vector<std::string> headers = {kPage}, const std::string& body = {}) {
        return http_request(server->port(), method, target, host, headers, body);
    }

    HttpAnswer upload(const std::string& bytes, const std::string& type = "image/png") {
        return request("POST", root,
                       {kPage, "Content-Type: " + type, "Content-Length: " + std::to_string(bytes.size())},
                       bytes);
    }

    HttpAnswer upload_chunked(const std::string& bytes, size_t piece) {
        return request("POST", root, {kPage, "Content-Type: image/png", "Transfer-Encoding: chunked"},
                       chunked(bytes, piece));
    }

    // The ref of a successful upload.
    std::string staged_ref(const std::string& bytes, const std::string& type = "image/png") {
        const HttpAnswer answer = upload(bytes, type);
        EXPECT_EQ(answer.status, 201) << answer.body;
        return answer.status == 201 ? json::parse(answer.body)["ref"].get<std::string>() : std::string();
    }

    std::unique_ptr<PictureServer> server;
    std::string root;
    std::string host;
};

} // namespace

TEST_F(StagingTest, UploadsAreServedBackAsTheyCame) {
    start();
    const std::string photo = red_blue_jpeg(900, 600);
    const HttpAnswer uploaded = upload(photo, "image/jpeg");
    ASSERT_EQ(uploaded.status, 201) << uploaded.body;
    EXPECT_EQ(uploaded.header("content-type"), "application/json");
    EXPECT_EQ(uploaded.header("access-control-allow-origin"), "vistaloom://app");
    const json answer = json::parse(uploaded.body);
    // Exactly two keys, "ref" and "size".
    ASSERT_EQ(answer.size(), 2u) << answer;
    const std::string ref = answer["ref"];
    EXPECT_TRUE(std::regex_match(ref, std::regex("[0-9a-f]{32}"))) << ref;
    EXPECT_EQ(answer["size"], photo.size());

    const HttpAnswer original = request("GET", root + ref);
    EXPECT_EQ(original.status, 200);
    EXPECT_TRUE(original.body == photo) << original.body.size() << " bytes";
    EXPECT_EQ(original.header("content-type"), "image/jpeg");
    EXPECT_EQ(original.header("content-length"), std::to_string(photo.size()));
    EXPECT_EQ(original.header("access-control-allow-origin"), "vistaloom://app");
    EXPECT_EQ(original.header("cache-control"), "no-store");
    // Reduced exactly as a board's pictures are, and left to the page where they are.
    const HttpAnswer level = request("GET", root + ref + "?level=256");
    EXPECT_EQ(level.status, 200);
    EXPECT_EQ(level.header("content-type"), "image/jpeg");
    const Decoded decoded = decode_picture(level.body);
    // Scaling to 256 wide keeps 3:2, since 600 × 256 / 900 = 170.67, which rounds to 171.
    EXPECT_EQ(std::pair(decoded.width, decoded.height), std::pair(256, 171));
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
    const std::string vector = staged_ref(svg, "image/svg+xml");
    // An SVG cannot be reduced, so asking for a level gives 415, while the bytes are still served
    // unchanged without one.
    EXPECT_EQ(request("GET", root + vector + "?level=256").status, 415);
    EXPECT_EQ(request("GET", root + vector).body, svg);

    // What a save takes: the same bytes, their type and their ZIP checksum, in a file of their own.
    auto content = server->staged(ref);
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->bytes == photo);
    EXPECT_EQ(content->mime_type, "image/jpeg");
    // A zlib crc32 started from 0 over the whole upload, the checksum a ZIP entry records.
    EXPECT_EQ(content->crc, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(photo.data()),
                                                        static_cast<uInt>(photo.size()))));
    ASSERT_GE(content->fd, 0);
    std::string from_file(photo.size(), '\0');
    // pread reads at offset 0 without moving the descriptor's file position.
    EXPECT_EQ(::pread(content->fd, from_file.data(), from_file.size(), 0),
              static_cast<ssize_t>(photo.size()));
    EXPECT_TRUE(from_file == photo);

    // Withdrawn: gone for new requests, still whole for a save that holds it.
    const HttpAnswer withdrawn = request("DELETE", root + ref);
    EXPECT_EQ(withdrawn.status, 204);
    EXPECT_EQ(withdrawn.body, "");
    EXPECT_EQ(request("GET", root + ref).status, 404);
    EXPECT_EQ(request("DELETE", root + ref).status, 404);
    EXPECT_EQ(server->staged(ref), nullptr);
    EXPECT_TRUE(content->bytes == photo);
}

TEST_F(StagingTest, BodiesArriveWhateverTheirFraming) {
    start();
    struct Case {
        const char* name;
        std::string bytes;
        size_t piece; // 0: sent with its Content-Length
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"one byte", "x", 0},
        {"larger than the write buffer", noise((size_t{3} << 20) + 17, 1), 0},
        {"in chunks", noise(300000, 2), 7001},
        {"in one byte chunks", "abc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = c.piece == 0 ? upload(c.bytes) : upload_chunked(c.bytes, c.piece);
        ASSERT_EQ(answer.status, 201) << answer.body;
        const std::string ref = json::parse(answer.body)["ref"];
        EXPECT_EQ(json::parse(answer.body)["size"], c.bytes.size());
        const HttpAnswer back = request("GET", root + ref);
        EXPECT_EQ(back.status, 200);
        EXPECT_TRUE(back.body == c.bytes) << back.body.size() << " of " << c.bytes.size();
    }
}

TEST_F(StagingTest, OnlyThePageWithTheSecretAndHostReachesTheRoutes) {
    start();
    const std::string kept = staged_ref("kept");
    const std::string folder = server->staging_folder();
    // The kept upload's file is the only one open under the folder, the baseline checked again
    // after all refusals.
    ASSERT_EQ(open_files_in(folder), 1u);
    std::string near_root = root;
    // Changes the secret's first character ('0' becomes '1', anything else becomes '0'), giving a
    // path one character away from the real root.
    near_root[1] = near_root[1] == '0' ? '1' : '0';
    const std::string upload_headers = "Content-Type: image/png";
    const std::vector<std::string> post = {kPage, upload_headers, "Content-Length: 4"};
    const std::vector<std::string> preflight = {kPage, "Access-Control-Request-Method: POST",
                                                "Access-Control-Request-Headers: content-type"};
    struct Case {
        const char* name;
        std::string method, target, host;
        std::vector<std::string> headers;
        int status;
        // The expected Allow header. It is empty where none should be sent, since header() is
        // compared with "".
        std::string allow = {};
    };
    const std::string port = std::to_string(server->port());
    const std::vector<Case> cases = {
        {"no secret", "POST", "/staging/", host, post, 404},
        {"another secret", "POST", near_root, host, post, 404},
        {"a name for the address", "POST", root, "localhost:" + port, post, 404},
        {"another site's name (DNS rebinding)", "POST", root, "attacker.example:" + port, post, 404},
        {"another origin's page",
         "POST",
         root,
         host,
         {"Origin: https://attacker.example", upload_headers, "Content-Length: 4"},
         404},
        {"another origin's preflight",
         "OPTIONS",
         root,
         host,
         {"Origin: https://attacker.example", "Access-Control-Request-Method: POST"},
         404},
        {"a preflight without the secret", "OPTIONS", "/staging/", host, preflight, 404},
        {"reading staged bytes from another origin",
         "GET",
         root + kept,
         host,
         {"Origin: https://attacker.example"},
         404},
        {"withdrawing from another origin", "DELETE", root + kept, host, {"Origin: null"}, 404},
        {"withdrawing with another Host", "DELETE", root + kept, "attacker.example", {}, 404},
        {"an unknown ref", "GET", root + "0123456789abcdef0123456789abcdef", host, {}, 404},
        {"a level on an unknown ref", "GET", root + "0123456789abcdef?level=64", host, {}, 404},
        {"a level that is no number", "GET", root + kept + "?level=big", host, {}, 404},
        {"another parameter", "GET", root + kept + "?level=64&x=1", host, {}, 404},
        {"a file name as ref", "GET", root + "%2Fetc%2Fpasswd", host, {}, 404},
        {"reading the staging route itself", "GET", root, host, {}, 405, "POST"},
        {"PUT", "PUT", root, host, post, 405, "POST"},
        {"POST to staged content", "POST", root + kept, host, post, 405, "GET, DELETE"},
        {"the page's preflight", "OPTIONS", root, host, preflight, 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = http_request(server->port(), c.method, c.target, c.host, c.headers,
                                               c.method == "POST" || c.method == "PUT" ? "data" : "");
        EXPECT_EQ(answer.status, c.status) << answer.body;
        // Only the page's origin may read any answer.
        EXPECT_EQ(answer.header("access-control-allow-origin"), "vistaloom://app");
        if (c.status == 404) {
            EXPECT_EQ(answer.body, ""); // no detail: every refusal looks the same
        }
        // Only the 405 answers name their allowed methods.
        EXPECT_EQ(answer.header("allow"), c.allow);
    }
    // The page's preflight for an upload, checked for what it grants.
    const HttpAnswer asked = request("OPTIONS", root, preflight);
    EXPECT_EQ(asked.header("access-control-allow-methods"), "POST");
    EXPECT_EQ(asked.header("access-control-allow-headers"), "Content-Type");
    EXPECT_EQ(asked.header("access-control-max-age"), "600");
    // A preflight on staged content grants DELETE.
    EXPECT_EQ(request("OPTIONS", root + kept, {kPage, "Access-Control-Request-Method: DELETE"})
                  .header("access-control-allow-methods"),
              "DELETE");
    // Nothing refused was staged or withdrawn.
    EXPECT_EQ(open_files_in(folder), 1u);
    EXPECT_EQ(request("GET", root + kept).body, "kept");
}

TEST_F(StagingTest, LimitsRefuseWithTheirTextsAndGiveBackWhatWasHeld) {
    // The same rules with small limits: 1000 bytes an upload, 2500 in all.
    start({.page_origin = kAppOrigin, .staging_limits = {1000, 2500}});
    // Every refusal must have its exact text, a plain-text type, and the page's origin.
    const auto expect_refused = [](const HttpAnswer& answer, int status, std::string_view text) {
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.body, text);
        EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(answer.header("access-control-allow-origin"), "vistaloom://app");
    };
    // 1001 is one byte past the 1000-byte limit per upload.
    expect_refused(upload(std::string(1001, 'a')), 413, kUploadTooLargeText);
    // The same limit holds when the size is never announced up front.
    expect_refused(upload_chunked(std::string(1001, 'a'), 100), 413, kUploadTooLargeText);
    // Two uploads of 1000 hold 2000 of 2500, leaving 500.
    const std::string first = staged_ref(std::string(1000, 'a'));
    staged_ref(std::string(1000, 'b'));
    // 1000 more does not fit in the 500 left, so the answer is 507.
    expect_refused(upload(std::string(1000, 'c')), 507, kStagingFullText);
    // Chunked, 600 bytes also exceed the 500 left.
    expect_refused(upload_chunked(std::string(600, 'c'), 100), 507, kStagingFullText);
    // A client that goes away in the middle of its body gives back what it announced.
    ::close(send_and_wait(server->port(), "POST " + root + " HTTP/1.1\r\nHost: " + host +
                                              "\r\nContent-Length: 500\r\n\r\n" + std::string(10, 'x')));
    // Refusals held nothing back: exactly what is left still fits.
    HttpAnswer last;
    // Retries for up to 200 × 20 ms = 4 s. Until the server sees the cut connection end, its
    // announced 500 bytes still count, and a 500-byte upload gets 507.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The cut connection's end reaches the server on its own time.
        last = upload(std::string(500, 'd'));
        if (last.status != 507) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A 201 shows exactly 500 bytes were free again: the refusals and the cut upload gave back
    // everything.
    EXPECT_EQ(last.status, 201) << last.body;
    // With 2500 of 2500 used, even one byte is refused.
    expect_refused(upload("e"), 507, kStagingFullText);
    // Withdrawn content makes room again.
    EXPECT_EQ(request("DELETE", root + first).status, 204);
    // Withdrawing `first` frees 1000 bytes, so another 1000 fits.
    staged_ref(std::string(1000, 'f'));
}

TEST_F(StagingTest, BytesLiveInAPrivateFolderOfTheRunAndGoWithTheServer) {
    start();
    const std::string folder = server->staging_folder();
    ASSERT_FALSE(folder.empty());
    const TempDirBases bases = temp_dir_bases_from_environment();
    // The folder sits in the runtime directory when the environment names one, and in the temp
    // directory otherwise.
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), bases.runtime_dir.value_or(bases.temp_dir));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Permission bits are exactly 0700: only the owner may list, enter or write.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    const std::string ref = staged_ref("first");
    staged_ref("second");
    // The files have no names: nothing in the folder can be opened, replaced or linked by path.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Both uploads hold open files even though the folder lists no entries.
    EXPECT_EQ(open_files_in(folder), 2u);
    auto held = server->staged(ref); // a save still writing when the server stops

    // An upload still arriving when the server stops ends with it.
    const std::string request =
        "POST " + root + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 5000\r\n\r\n";
    // 5000 bytes are announced and 1000 sent; the connection stays open and unfinished.
    const int arriving = send_and_wait(server->port(), request + std::string(1000, 'x'));
    // Waits up to 2 s for the third file to be open.
    for (int attempt = 0; attempt < 200 && open_files_in(folder) < 3; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // until the server has begun it
    }
    EXPECT_EQ(open_files_in(folder), 3u);

    // Destroying the server removes the folder and releases its files, including the unfinished
    // upload's.
    server.reset();
    ::close(arriving);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Only the handle from staged() still holds a file.
    EXPECT_EQ(open_files_in(folder), 1u);
    EXPECT_EQ(held->bytes, "first");
    held.reset();
    // Releasing that handle closes the last file.
    EXPECT_EQ(open_files_in(folder), 0u);
}

TEST(StagingArea, TakesTheRuntimeFolderFirstAndClearsOutRunsThatEnded) {
    TempDir dir;
    const std::string temp = dir.mkdir("tmp");
    const std::string runtime = dir.mkdir("runtime");
    // A child that exits at once and is reaped, giving a pid whose process has ended.
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const auto folder_of = [&](pid_t pid, const std::string& rest) {
        return dir.mkdir("runtime/vistaloom-staging-" + std::to_string(pid) + "-" + rest);
    };
    const std::string killed = folder_of(ended, "aaaaaa");
    // The test's parent process, which is still running.
    const std::string running = folder_of(::getppid(), "bbbbbb");
    const std::string holding = folder_of(ended, "cccccc");
    // This ended run's folder holds a file, so it is not empty.
    dir.write("runtime/vistaloom-staging-" + std::to_string(ended) + "-cccccc/someone's file", "x");
    // A name without a pid and suffix, which the area never creates.
    const std::string unnamed = dir.mkdir("runtime/vistaloom-staging-abcdef");

    // The runtime folder is listed first and the temp folder second.
    auto area = StagingArea::create({runtime, temp});
    ASSERT_TRUE(area) << area.error();
    const std::string prefix = runtime + "/vistaloom-staging-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE((*area)->folder().starts_with(prefix)) << (*area)->folder();
    // The temp folder stays untouched because the runtime folder could be used.
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    EXPECT_FALSE(std::filesystem::exists(killed));
    // A run still going, a folder with something in it, and names this program never makes are left.
    for (const std::string& kept : {running, holding, unnamed}) {
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    }
}
