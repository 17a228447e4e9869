#pragma once
// What the two programs' command lines ask for before anything starts: their help, their version, or a
// refusal of what they do not know. Pure text, no GTK, so both programs and the tests share it.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

/// One option a program takes: its name as typed ("--bench", or "--close-timeout-ms=" for one that
/// carries a value after the "="), what it stands for in the help (empty: not shown), and the value's
/// placeholder.
struct OptionSpec {
    std::string_view name;
    std::string_view help;
    std::string_view value = {};
};

/// A program's command line: its name, a one-line use, the paragraph under it and the options it takes
/// besides --help and --version.
struct CommandLineSpec {
    std::string_view program;
    std::string_view usage;
    std::string_view about;
    std::span<const OptionSpec> options;
    std::string_view options_title; // heading of `options` in the help
    bool takes_files = false;       // arguments that are not options are files; otherwise refused
};

enum class CommandLineAction { Run, ShowHelp, ShowVersion };

/// Checks `args` (without the program name). An argument starting with "-" that is not one of the
/// program's options is refused, unless it follows "--"; so is any other argument when the program
/// takes no files. The failure is the text to print (exit status 2).
std::expected<CommandLineAction, std::string> check_command_line(const CommandLineSpec& usage_rules,
                                                                 std::span<const std::string_view> args);

/// The text of --help.
std::string help_text(const CommandLineSpec& usage_rules);

/// The text of --version: "<program> (VistaLoom) <version>".
std::string version_text(const CommandLineSpec& usage_rules);

/// The process's arguments after its name, as views.
std::vector<std::string_view> arguments_of(int argc, char** argv);

} // namespace vistaloom
