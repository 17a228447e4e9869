// Both programs' command lines, run for real: --help and --version in the interface's language, and
// a refusal with exit status 2 for what they do not take. The app must answer all of these before it
// needs a display, so the tests run it with none.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using vistaloom::testing::TempDir;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_all(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

Outcome run(const std::string& binary, const std::vector<std::string>& args) {
    TempDir dir;
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + quoted(binary);
    for (const auto& arg : args) {
        command += " " + quoted(arg);
    }
    command += " </dev/null >" + quoted(dir / "out") + " 2>" + quoted(dir / "err");
    const int raw = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = read_all(dir / "out");
    outcome.err = read_all(dir / "err");
    return outcome;
}

std::vector<std::string> binaries() {
    std::vector<std::string> found{VISTALOOM_INVOKE_BIN};
#ifdef VISTALOOM_APP_BIN
    found.emplace_back(VISTALOOM_APP_BIN);
#endif
    return found;
}

std::string name_of(const std::string& binary) {
    return binary.substr(binary.rfind('/') + 1);
}

} // namespace

TEST(CommandLine, HelpAndVersionAnswerWithoutStarting) {
    for (const auto& binary : binaries()) {
        const std::string name = name_of(binary);
        SCOPED_TRACE(name);
        for (const char* option : {"--help", "-h"}) {
            const auto help = run(binary, {option});
            EXPECT_EQ(help.status, 0) << help.err;
            EXPECT_TRUE(help.out.starts_with("用法: " + name + " [选项]")) << help.out;
            EXPECT_NE(help.out.find("  -V, --version"), std::string::npos) << help.out;
            EXPECT_NE(help.out.find("显示版本并退出"), std::string::npos) << help.out;
            EXPECT_EQ(help.err, "");
        }
        for (const char* option : {"--version", "-V"}) {
            const auto version = run(binary, {option});
            EXPECT_EQ(version.status, 0) << version.err;
            EXPECT_EQ(version.out, name + " (VistaLoom) " VISTALOOM_VERSION "\n");
        }
    }
}

TEST(CommandLine, RefusesWhatItDoesNotTakeWithStatus2) {
    struct Case {
        std::string binary;
        std::vector<std::string> args;
        std::string expected_error;
    };
    std::vector<Case> cases = {
        {VISTALOOM_INVOKE_BIN, {"--frobnicate"}, "vistaloom-invoke: 未知的选项 “--frobnicate”"},
        {VISTALOOM_INVOKE_BIN, {"-x"}, "vistaloom-invoke: 未知的选项 “-x”"},
        // The runner reads its requests from standard input; it takes no files.
        {VISTALOOM_INVOKE_BIN, {"requests.jsonl"}, "vistaloom-invoke: 多余的参数 “requests.jsonl”"},
    };
#ifdef VISTALOOM_APP_BIN
    cases.push_back({VISTALOOM_APP_BIN, {"--frobnicate"}, "vistaloom: 未知的选项 “--frobnicate”"});
    // An option that takes a value is known only with its "=".
    cases.push_back(
        {VISTALOOM_APP_BIN, {"--close-timeout-ms"}, "vistaloom: 未知的选项 “--close-timeout-ms”"});
    // Checked before anything starts: a file before the bad option changes nothing.
    cases.push_back(
        {VISTALOOM_APP_BIN, {"board.vistaloom", "--automatoin"}, "vistaloom: 未知的选项 “--automatoin”"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_error);
        const auto outcome = run(c.binary, c.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.expected_error + "\n请用 “" + name_of(c.binary) + " --help” 查看用法。\n");
    }
}

#ifdef VISTALOOM_APP_BIN
// After "--" everything is a file, even what looks like an option or a help request; with no display
// the app then fails to start, which shows that it did not take "--help" as one.
TEST(CommandLine, AfterDoubleDashTheAppTakesEverythingAsFiles) {
    const auto outcome = run(VISTALOOM_APP_BIN, {"--", "--help"});
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.status, 2);
    EXPECT_EQ(outcome.out.find("用法"), std::string::npos);
}
#endif
