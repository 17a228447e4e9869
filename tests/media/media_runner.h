/*
 * Helpers for tests that start the runner binary as a child process and talk to it in JSON lines.
 * `run` dumps each request onto one input line and parses each output line back. It goes through
 * `run_raw`, which starts the binary through /usr/bin/env so that a test can set or remove
 * environment variables for that one run. `command`, `ok` and `error` build the request and answer
 * shapes that tests compare against. The other helpers read files, permission bits, data URLs and
 * fixture paths for assertions.
 */
#pragma once
// Driving the headless runner for the media tests: every run gets its own runtime folder, so copies
// opened with the default application never land in the machine's real temporary folders.
#include "project/base64.h"
#include "tests/support/run_process.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vistaloom::testing {

using nlohmann::ordered_json;

// ordered_json keeps keys in insertion order, so a dumped request always puts "command" before
// "args".
inline ordered_json command(const std::string& name, const ordered_json& args = ordered_json::object()) {
    return {{"command", name}, {"args", args}};
}

/// The runner's output lines, unparsed; `env` entries are NAME=VALUE, or -NAME to remove one.
inline std::vector<std::string> run_raw(const std::vector<std::string>& input_lines,
                                        const std::vector<std::string>& env) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const std::string& entry : env) {
        // A leading "-" becomes env's `-u NAME`, which removes the variable; any other entry is
        // passed to env as an assignment.
        if (entry.starts_with("-")) {
            argv.push_back("-u");
            argv.push_back(entry.substr(1));
        } else {
            argv.push_back(entry);
        }
    }
    argv.push_back(VISTALOOM_INVOKE_BIN);
    std::string input;
    for (const std::string& line : input_lines) {
        // Every line, including the last, ends in a newline.
        input += line + "\n";
    }
    std::istringstream output(run_process(argv, input));
    std::vector<std::string> lines;
    // getline drops each newline, so a final newline in the output does not add an empty line.
    for (std::string line; std::getline(output, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<ordered_json> run(const std::vector<ordered_json>& input,
                                     const std::vector<std::string>& env) {
    std::vector<std::string> lines;
    for (const ordered_json& value : input) {
        lines.push_back(value.dump());
    }
    std::vector<ordered_json> out;
    for (const std::string& line : run_raw(lines, env)) {
        // Each output line must be one complete JSON value; any other text makes the parse throw.
        out.push_back(ordered_json::parse(line));
    }
    return out;
}

inline std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    // The error_code overload keeps file_size from throwing; the string is sized to the reported
    // size before the read.
    std::string bytes(std::filesystem::file_size(path, error), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline mode_t mode_of(const std::string& path) {
    // lstat does not follow a final symbolic link, so a link reports its own mode.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // 07777 keeps the permission bits together with the setuid, setgid and sticky bits, and drops
    // the file type.
    return info.st_mode & 07777;
}

inline std::string data_url(const std::string& mime_type, const std::string& bytes) {
    return "data:" + mime_type + ";base64," + base64_encode(bytes);
}

inline ordered_json ok(const ordered_json& value) {
    return {{"ok", value}};
}
inline ordered_json error(const std::string& text) {
    return {{"error", text}};
}

inline std::string fixture(const std::string& name) {
    // The path is found from this header's own location under __FILE__, so fixtures sit beside it
    // whatever the working directory is.
    return (std::filesystem::path(__FILE__).parent_path() / "fixtures" / name).string();
}

} // namespace vistaloom::testing
