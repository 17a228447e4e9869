/*
 * Starts a program with pipes on its standard input and output. run_process feeds the input from a
 * thread while the calling thread drains the output, so neither side blocks once a pipe buffer
 * fills. It then reaps the child and fails the test on a bad exit. invoke_lines ends each request
 * with a newline and splits the output into lines.
 */
#include "tests/support/run_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vistaloom::testing {

std::string run_process(const std::vector<std::string>& argv, const std::string& input) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[1]);
        close(out_pipe[0]);
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        // execv treats argv[0] as a path and does no search. If it fails, exit code 127 makes the
        // parent report a failed test.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent drops the child's pipe ends, so the read below sees end of file once the child
    // exits. The child sees end of input when the feeder closes the last write end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    std::thread feeder([&] {
        size_t written = 0;
        while (written < input.size()) {
            const ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<size_t>(n);
        }
        close(in_pipe[1]);
    });
    std::string output;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
    return output;
}

std::vector<std::string> invoke_lines(const std::vector<std::string>& input_lines) {
    std::string input;
    for (const auto& line : input_lines) {
        input += line + "\n";
    }
    // VISTALOOM_TEST_INVOKE_BIN names another build of the runner (an older one, to see what a test
    // catches there); by default the runner built beside the tests.
    const char* other = std::getenv("VISTALOOM_TEST_INVOKE_BIN");
    std::istringstream output(
        run_process({other != nullptr && *other != '\0' ? other : VISTALOOM_INVOKE_BIN}, input));
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace vistaloom::testing
