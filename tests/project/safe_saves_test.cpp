// Saves that never make a board worse: a full disk, a link planted beside the board, and asset ids that
// would make entry names the reader refuses. Saves go through the real headless runner where a command
// can show it; the write in place (a folder that refuses new files) is driven directly, as another user.
#include "project/base64.h"
#include "project/container.h"
#include "project/zip_writer.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;
using vistaloom::testing::invoke_lines;
using vistaloom::testing::TempDir;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Incompressible bytes, so a board's size on disk is what the test plans.
std::string noise(size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

std::string png_url(const std::string& bytes) {
    return "data:image/png;base64," + vistaloom::base64_encode(bytes);
}

json board_with(const json& assets, const json& nodes = json::array()) {
    return {{"format", "com.vistaloom.board"}, {"name", "板"}, {"nodes", nodes}, {"assets", assets}};
}

json command(const std::string& name, const json& args) {
    return {{"command", name}, {"args", args}};
}

// Runs the lines through the headless runner; the answers, one per line.
std::vector<json> run(const std::vector<json>& input) {
    std::vector<std::string> lines;
    for (const auto& value : input) {
        lines.push_back(value.dump());
    }
    std::vector<json> out;
    for (const auto& text : invoke_lines(lines)) {
        out.push_back(json::parse(text));
    }
    return out;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A tmpfs of `bytes` mounted on a fresh folder for the test's lifetime; needs the right to mount.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, size_t bytes) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~SmallDisk() {
        if (m_mounted) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    std::string why_not() const { return std::strerror(m_error); }

private:
    std::string m_folder;
    bool m_mounted = false;
    int m_error = 0;
};

// The entry names of a container, in archive order.
std::vector<std::string> entry_names(const std::string& container) {
    std::vector<std::string> names;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(container.data(), container.size(), 0, &error);
    zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(source);
        ADD_FAILURE() << "not a ZIP archive";
        return names;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
    }
    zip_discard(archive);
    return names;
}

} // namespace

// A 1.2 MB board on a 2 MB disk saved as a 2.4 MB board: the new one fits neither beside the old one nor
// in its place, and writing it over the old one would leave neither.
TEST(SafeSaves, AFullDiskLeavesTheOldBoardAsItWas) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    TempDir dir;
    // The other user below must reach the board.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    SmallDisk disk(dir / "disk", 2 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why_not();
    }
    const std::string folder = dir / "disk";
    const std::string path = folder + "/board.vistaloom";
    const json grant = {{"grant_folder", folder}};
    auto saved =
        run({grant, command("save_project_to_path",
                            {{"path", path},
                             {"snapshot", board_with({{"a", {{"dataUrl", png_url(noise(1200000, 1))}}}})}})});
    ASSERT_TRUE(saved[1].contains("ok")) << saved[1].dump();
    const std::string old_bytes = read_file(path);

    // Through the runner: the temporary file does not fit; the board is left alone.
    const json bigger = board_with(
        {{"a", {{"dataUrl", png_url(noise(1200000, 1))}}}, {"b", {{"dataUrl", png_url(noise(1200000, 2))}}}});
    auto full = run({grant, command("save_project_to_path", {{"path", path}, {"snapshot", bigger}})});
    ASSERT_TRUE(full[1].contains("error")) << full[1].dump();
    EXPECT_EQ(full[1]["error"], "保存失败，原文件保持不变: " + std::string(std::strerror(ENOSPC)));
    EXPECT_TRUE(read_file(path) == old_bytes) << "the board changed";
    EXPECT_EQ(names_in(folder), std::set<std::string>{"board.vistaloom"});
    auto reopened = run({grant, command("open_project_at_path", {{"path", path}})});
    EXPECT_TRUE(reopened[1].contains("ok")) << reopened[1].dump().substr(0, 300);

    // A folder that refuses new files leaves only the write in place: room for the whole new board is
    // reserved first, and the disk has none. Run as another user, for whom the folder is read-only.
    auto made =
        run({{{"grant_folder", dir.path().string()}},
             command("save_project_to_path", {{"path", dir / "big.vistaloom"}, {"snapshot", bigger}})});
    ASSERT_TRUE(made[1].contains("ok")) << made[1].dump();
    const std::string big = read_file(dir / "big.vistaloom");
    std::filesystem::permissions(path, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string answer = "changed user";
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
            auto written = vistaloom::write_project_bytes(path, big);
            answer = written ? "ok" : written.error();
        }
        (void)!::write(pipe_fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(answer, "原子写入失败: " + std::string(std::strerror(EACCES)) +
                          "; 直接写入也失败: " + std::string(std::strerror(ENOSPC)));
    EXPECT_TRUE(read_file(path) == old_bytes) << "the board changed";
    EXPECT_EQ(names_in(folder), std::set<std::string>{"board.vistaloom"});
}

// Anyone who may write in the board's folder can plant a link under the name an older version wrote its
// temporary file to; the save neither follows it nor trips over it, nor over a leftover file there.
TEST(SafeSaves, APlantedPartLinkIsNeverFollowed) {
    TempDir dir;
    const std::string victim = dir.write("outside/authorized_keys", "ssh-ed25519 AAAA owner\n");
    const std::string folder = dir.mkdir("boards");
    const std::string path = folder + "/board.vistaloom";
    std::filesystem::create_symlink(victim, path + ".part");
    const json grant = {{"grant_folder", folder}};
    const json snapshot = board_with({{"a", {{"dataUrl", png_url("pixels")}}}});
    // Twice: a new board, then one replacing it.
    auto out = run({grant, command("save_project_to_path", {{"path", path}, {"snapshot", snapshot}}),
                    command("save_project_to_path", {{"path", path}, {"snapshot", snapshot}}),
                    command("open_project_at_path", {{"path", path}})});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[1].contains("ok")) << out[1].dump();
    EXPECT_TRUE(out[2].contains("ok")) << out[2].dump();
    ASSERT_TRUE(out[3].contains("ok")) << out[3].dump();
    EXPECT_EQ(out[3]["ok"]["snapshot"]["assets"]["a"]["dataUrl"], png_url("pixels"));
    EXPECT_EQ(read_file(victim), "ssh-ed25519 AAAA owner\n");
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".part"));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"board.vistaloom", "board.vistaloom.part"}));
}

// Asset ids the page or another program made that would give entry names the reader refuses (or that
// leave "assets/" when unpacked): the content goes under a fresh name the record's `file` points to, the
// node keeps pointing at its picture, and a re-save that takes the content over keeps it.
TEST(SafeSaves, UnsafeAssetIdsReopenWithTheirPictures) {
    TempDir dir;
    const json grant = {{"grant_folder", dir.path().string()}};
    const std::string nul_id("a\0b", 3);
    const std::string ids[] = {"../../evil", "", nul_id, "photos/a", "..", "a b"};
    json assets = json::object();
    json nodes = json::array();
    int n = 0;
    for (const std::string& id : ids) {
        assets[id] = {{"id", id}, {"dataUrl", png_url("picture " + std::to_string(n))}};
        nodes.push_back({{"id", "image_" + std::to_string(n)}, {"type", "image"}, {"assetId", id}});
        ++n;
    }
    assets["asset_safe1"] = {{"id", "asset_safe1"}, {"dataUrl", png_url("safe")}};
    const std::string path = dir / "board.vistaloom";
    // As the page sends a board again after its content is in the file: the records it opened, without
    // their content.
    json resent = assets;
    for (auto& [id, record] : resent.items()) {
        record.erase("dataUrl");
        record["mimeType"] = "image/png";
    }
    auto out = run(
        {grant, command("save_project_to_path", {{"path", path}, {"snapshot", board_with(assets, nodes)}}),
         command("open_project_at_path", {{"path", path}}),
         command("save_project_to_path", {{"path", path}, {"snapshot", board_with(resent, nodes)}}),
         command("open_project_at_path", {{"path", path}})});
    ASSERT_EQ(out.size(), 5u);
    for (size_t i = 1; i < out.size(); ++i) {
        ASSERT_TRUE(out[i].contains("ok")) << "answer " << i << ": " << out[i].dump();
    }
    for (const size_t opened : {size_t{2}, size_t{4}}) {
        SCOPED_TRACE("open " + std::to_string(opened));
        const json& snapshot = out[opened]["ok"]["snapshot"];
        n = 0;
        for (const std::string& id : ids) {
            SCOPED_TRACE("id " + json(id).dump());
            EXPECT_EQ(snapshot["nodes"][n]["assetId"], id);
            ASSERT_TRUE(snapshot["assets"].contains(id));
            EXPECT_EQ(snapshot["assets"][id]["dataUrl"], png_url("picture " + std::to_string(n)));
            EXPECT_EQ(snapshot["assets"][id]["id"], id);
            ++n;
        }
        EXPECT_EQ(snapshot["assets"]["asset_safe1"]["dataUrl"], png_url("safe"));
    }
    // Every entry stays inside "assets/" with a plain name; a safe id still names its own entry.
    const std::vector<std::string> names = entry_names(read_file(path));
    EXPECT_EQ(names.size(), 3 + std::size(ids) + 1);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        if (name == "manifest.json" || name == "project.json" || name == "assets/") {
            continue;
        }
        ASSERT_TRUE(name.starts_with("assets/"));
        const std::string rest = name.substr(7);
        EXPECT_EQ(rest.find(".."), std::string::npos);
        EXPECT_TRUE(std::ranges::all_of(rest, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
        }));
    }
    EXPECT_TRUE(std::ranges::find(names, "assets/asset_safe1.png") != names.end());
}

// A board another program wrote, whose asset key climbs out of "assets/" while its `file` is a proper
// entry, opens; saving it again (content taken over, nothing inline) writes a board that opens too.
TEST(SafeSaves, ABoardWithAClimbingAssetKeyIsSavedReadable) {
    TempDir dir;
    const std::string path = dir / "other.vistaloom";
    {
        vistaloom::StringSink sink;
        vistaloom::ZipWriter zip(sink);
        const json project =
            board_with({{"../../evil", {{"file", "assets/p.png"}, {"mimeType", "image/png"}}}},
                       {{{"id", "image_1"}, {"type", "image"}, {"assetId", "../../evil"}}});
        ASSERT_TRUE(zip.add_deflated("project.json", project.dump(), 6));
        ASSERT_TRUE(zip.add_stored("assets/p.png", "the picture"));
        // An entry named after the key, as an older save of this program made it.
        ASSERT_TRUE(zip.add_stored("assets/../../evil.png", "stale"));
        ASSERT_TRUE(zip.finish());
        std::ofstream(path, std::ios::binary) << sink.bytes();
    }
    const json grant = {{"grant_folder", dir.path().string()}};
    const json resent =
        board_with({{"../../evil", {{"mimeType", "image/png"}}}},
                   {{{"id", "image_1"}, {"type", "image"}, {"x", 5}, {"assetId", "../../evil"}}});
    auto out = run({grant, command("open_project_at_path", {{"path", path}}),
                    command("save_project_to_path", {{"path", path}, {"snapshot", resent}}),
                    command("open_project_at_path", {{"path", path}})});
    ASSERT_EQ(out.size(), 4u);
    for (size_t i = 1; i < out.size(); ++i) {
        ASSERT_TRUE(out[i].contains("ok")) << "answer " << i << ": " << out[i].dump();
    }
    const std::string picture = "data:image/png;base64," + vistaloom::base64_encode("the picture");
    EXPECT_EQ(out[1]["ok"]["snapshot"]["assets"]["../../evil"]["dataUrl"], picture);
    EXPECT_EQ(out[3]["ok"]["snapshot"]["assets"]["../../evil"]["dataUrl"], picture);
    EXPECT_EQ(out[3]["ok"]["snapshot"]["nodes"][0]["x"], 5);
}
