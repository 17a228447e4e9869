// Killing the real runner in the middle of saving must leave the board as it was before that save or
// as it is after it: the page keeps saving one board over and over, and a crash, an OOM kill or a
// power cut can land at any point of it.
#include "project/base64.h"
#include "project/container.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vistaloom;
using nlohmann::json;
using vistaloom::testing::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

std::string random_picture(std::mt19937_64& random, size_t size) {
    std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8);
    while (bytes.size() < size) {
        bytes.push_back(static_cast<char>(random() & 0xFF));
    }
    return bytes;
}

// A board with two pictures of a few hundred KB: big enough that writing it takes a few milliseconds.
json board(const std::string& marker, std::mt19937_64& random, size_t first, size_t second) {
    json assets = json::object();
    const std::pair<const char*, size_t> pictures[] = {{"pic1", first}, {"pic2", second}};
    for (const auto& [id, size] : pictures) {
        assets[id] = {{"id", id},
                      {"mimeType", "image/png"},
                      {"dataUrl", "data:image/png;base64," + base64_encode(random_picture(random, size))}};
    }
    return {{"format", "com.vistaloom.board"}, {"name", "board " + marker},  {"marker", marker},
            {"nodes", json::array()},          {"artboards", json::array()}, {"assets", assets}};
}

// What a failure message shows of a board instead of its megabytes.
std::string describe(const json& snapshot) {
    std::string out = "marker " + snapshot.value("marker", std::string("(none)")) + ", assets:";
    if (snapshot.contains("assets") && snapshot["assets"].is_object()) {
        for (const auto& [id, record] : snapshot["assets"].items()) {
            const auto url = record.value("dataUrl", std::string());
            out += " " + id + "=" + std::to_string(url.size()) + " chars ending " +
                   url.substr(url.size() > 12 ? url.size() - 12 : 0);
        }
    }
    return out;
}

// The runner with its standard input on a socket, so that writing to it after the kill fails with
// EPIPE instead of raising SIGPIPE in the test.
struct Runner {
    pid_t pid = -1;
    int input = -1;
    int output = -1;

    static Runner start() {
        Runner runner;
        int sockets[2];
        int pipe_fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0 ||
            pipe2(pipe_fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "socketpair/pipe: " << std::strerror(errno);
            return runner;
        }
        char program[] = VISTALOOM_INVOKE_BIN;
        char* argv[] = {program, nullptr};
        runner.pid = fork();
        if (runner.pid == 0) {
            dup2(sockets[1], 0);
            dup2(pipe_fds[1], 1);
            execv(program, argv);
            _exit(127);
        }
        close(sockets[1]);
        close(pipe_fds[1]);
        runner.input = sockets[0];
        runner.output = pipe_fds[0];
        return runner;
    }

    // Stops the runner, tells whether it was writing a temporary file in `folder` at that moment (one
    // without a name shows as "<folder>/#<inode> (deleted)", a named one ends in ".part"), then kills it.
    bool kill_and_reap(const std::string& folder) {
        ::kill(pid, SIGSTOP);
        int status = 0;
        waitpid(pid, &status, WUNTRACED);
        bool writing = false;
        std::error_code error;
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (target.starts_with(folder + "/#") ||
                (target.starts_with(folder + "/") && target.find(".part") != std::string::npos)) {
                writing = true;
            }
        }
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(input);
        close(output);
        return writing;
    }
};

bool send_all(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string save_line(const std::string& path, const json& snapshot) {
    return json({{"command", "save_project_to_path"}, {"args", {{"path", path}, {"snapshot", snapshot}}}})
               .dump() +
           "\n";
}

} // namespace

TEST(CrashSafety, KilledWhileSavingLeavesTheOldOrTheNewBoard) {
    const char* fixed_seed = std::getenv("VISTALOOM_CRASH_SEED");
    const uint64_t seed = fixed_seed != nullptr
                              ? std::strtoull(fixed_seed, nullptr, 10)
                              : static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 " (rerun with VISTALOOM_CRASH_SEED=" + std::to_string(seed) + ")");
    std::mt19937_64 random(seed);

    TempDir dir;
    const std::string path = dir / "board.vistaloom";
    // Different sizes and the same asset ids: a board stitched from both saves cannot pass for either.
    const json snapshot_a = board("A", random, 300'000, 180'000);
    const json snapshot_b = board("B", random, 220'000, 340'000);
    const std::string lines[] = {save_line(path, snapshot_a), save_line(path, snapshot_b)};
    const std::string grant = json({{"grant_folder", dir.path().string()}}).dump() + "\n";
    // A kill between naming the finished temporary file and renaming it leaves it under its hidden name.
    const auto allowed = [](const std::string& name) {
        return name == "board.vistaloom" ||
               (name.starts_with(".board.vistaloom.") && name.ends_with(".part") && name.size() == 30);
    };

    constexpr int kRounds = 120;
    int kills_during_write = 0;
    int saves_answered = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Runner runner = Runner::start();
        ASSERT_GT(runner.pid, 0);
        // Saves of one board follow each other without a pause, as the page queues them.
        std::atomic<bool> stop = false;
        std::thread feeder([&, input = runner.input] {
            if (!send_all(input, grant)) {
                return;
            }
            for (size_t i = 0; !stop; ++i) {
                if (!send_all(input, lines[i % 2])) {
                    return;
                }
            }
        });

        std::optional<Clock::time_point> deadline;
        std::optional<Clock::time_point> first_answer;
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        std::string pending;
        int answers = 0;
        bool failed = false;
        while (!failed) {
            const auto now = Clock::now();
            if ((deadline && now >= *deadline) || now >= give_up) {
                break;
            }
            const auto until = deadline ? *deadline : give_up;
            pollfd ready{runner.output, POLLIN, 0};
            const int wait_ms =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
            if (poll(&ready, 1, wait_ms) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(runner.output, buffer, sizeof buffer);
            if (n <= 0) {
                ADD_FAILURE() << "the runner stopped by itself";
                failed = true;
                break;
            }
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                if (answers++ == 0) {
                    EXPECT_EQ(line, R"({"ok":null})");
                    continue;
                }
                if (!line.starts_with(R"({"ok":{"path":)")) {
                    ADD_FAILURE() << "save answered " << line;
                    failed = true;
                }
                ++saves_answered;
                // The kill lands at a random moment within one save, however long a save takes on
                // this build (a sanitizer build is many times slower): the first two answers measure it.
                if (!first_answer) {
                    first_answer = Clock::now();
                } else if (!deadline) {
                    const auto period =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - *first_answer);
                    deadline =
                        Clock::now() + std::chrono::microseconds(std::uniform_int_distribution<int64_t>(
                                           0, std::max<int64_t>(period.count(), 1))(random));
                }
            }
        }
        ASSERT_TRUE(deadline.has_value() || failed) << "no save was answered within 10 s";
        const bool killed_while_writing = runner.kill_and_reap(dir.path().string());
        stop = true;
        feeder.join();
        ASSERT_FALSE(failed);

        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.insert(entry.path().filename().string());
        }
        for (const auto& name : names) {
            EXPECT_TRUE(allowed(name)) << "stray file " << name;
        }
        kills_during_write += killed_while_writing ? 1 : 0;

        auto read = read_project_snapshot(path);
        ASSERT_TRUE(read) << read.error();
        const json snapshot = json::parse(read->json);
        ASSERT_TRUE(snapshot == snapshot_a || snapshot == snapshot_b)
            << "the board reads back as neither save: " << describe(snapshot);
    }
    // Kills that all landed between two saves would prove nothing about a kill during one.
    EXPECT_GT(kills_during_write, 0) << "no kill in " << kRounds << " rounds landed while a save was writing";
    std::printf("[ crash ] seed %llu: %d saves answered, %d of %d kills landed while a save was writing\n",
                static_cast<unsigned long long>(seed), saves_answered, kills_during_write, kRounds);
}
