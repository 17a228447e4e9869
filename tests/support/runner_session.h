#pragma once

#include <string>
#include <sys/types.h>

namespace vistaloom::testing {

/// The real headless runner, kept running between requests, so that a test can use what it serves (the
/// picture server) while it runs.
class RunnerSession {
public:
    RunnerSession();
    /// Closes the runner's input and waits for it to exit.
    ~RunnerSession();
    RunnerSession(const RunnerSession&) = delete;
    RunnerSession& operator=(const RunnerSession&) = delete;

    /// Sends one request line and answers the next line the runner writes.
    std::string request(const std::string& line);
    /// The next line the runner writes (after a dialog's record, the command's answer).
    std::string next_line();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending; // read past the last line answered
};

} // namespace vistaloom::testing
