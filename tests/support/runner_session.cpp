/*
 * Keeps one runner process alive across a test's requests. request writes one line and returns the
 * next answer line, and next_line reads further lines. Bytes read past a newline stay in m_pending
 * for the following call. The destructor closes both pipes, so the runner sees end of input, then
 * waits and fails the test on a bad exit.
 */
#include "tests/support/runner_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vistaloom::testing {

RunnerSession::RunnerSession() {
    int in_pipe[2];
    int out_pipe[2];
    // O_CLOEXEC keeps these descriptors out of other children. dup2 clears that flag on
    // descriptors 0 and 1, so the runner still gets them.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        // On failure the descriptors and the pid stay -1, so the destructor does nothing.
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::execl(VISTALOOM_INVOKE_BIN, VISTALOOM_INVOKE_BIN, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    m_input = in_pipe[1];
    m_output = out_pipe[0];
}

RunnerSession::~RunnerSession() {
    if (m_input >= 0) {
        ::close(m_input);
    }
    if (m_output >= 0) {
        ::close(m_output);
    }
    if (m_pid > 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
    }
}

std::string RunnerSession::request(const std::string& line) {
    const std::string text = line + "\n";
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(m_input, text.data() + written, text.size() - written);
        if (n <= 0) {
            ADD_FAILURE() << "the runner stopped reading";
            return {};
        }
        written += static_cast<size_t>(n);
    }
    return next_line();
}

std::string RunnerSession::next_line() {
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string answer = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return answer;
        }
        char buffer[1 << 16];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n <= 0) {
            ADD_FAILURE() << "the runner ended without answering";
            return {};
        }
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace vistaloom::testing
