#pragma once

#include <string>
#include <vector>

namespace vistaloom::testing {

/// Runs `argv` with `input` on its standard input and returns its standard output (standard error is
/// passed through). Fails the test on a non-zero exit.
std::string run_process(const std::vector<std::string>& argv, const std::string& input);

/// The output of the headless runner split into lines.
std::vector<std::string> invoke_lines(const std::vector<std::string>& input_lines);

} // namespace vistaloom::testing
