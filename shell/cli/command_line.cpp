/*
 * Checks a program's arguments against its CommandLineSpec and builds its help and version texts.
 * check_command_line walks the arguments once and stops at the first help, version or refused
 * argument. help_text lays out each option with its help aligned at column 30, measured in
 * terminal columns.
 */
#include "shell/cli/command_line.h"

#include "shell/app_identity.h"

#include <algorithm>

namespace vistaloom {

namespace {

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";

// A name ending in "=" marks an option that carries a value, so "--close-timeout-ms=" matches
// "--close-timeout-ms=500" by prefix.
bool takes_value(const OptionSpec& option) {
    return option.name.ends_with('=');
}

bool is_known(const CommandLineSpec& usage_rules, std::string_view arg) {
    return std::ranges::any_of(usage_rules.options, [arg](const OptionSpec& option) {
        return takes_value(option) ? arg.starts_with(option.name) : arg == option.name;
    });
}

std::string see_help(const CommandLineSpec& usage_rules) {
    return "\n请用 “" + std::string(usage_rules.program) + " --help” 查看用法。";
}

// Columns on a terminal: a Chinese character (three bytes in UTF-8) takes two, a continuation byte none.
size_t display_width(std::string_view text) {
    size_t width = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: an ASCII byte adds 1; the three bytes of a Chinese character add 2, 0 and 0; a
        // two-byte lead byte adds 1.
        width += byte < 0x80 ? 1 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    }
    return width;
}

void add_option_line(std::string& out, std::string_view names, std::string_view help) {
    constexpr size_t kColumn = 30;
    std::string line = "  " + std::string(names);
    const size_t width = display_width(line);
    // Example: "  -h, --help" is 12 columns wide, so 18 spaces follow it; names already 30 columns
    // or wider get a single space.
    line.append(width < kColumn ? kColumn - width : 1, ' ');
    out += line + std::string(help) + "\n";
}

} // namespace

std::expected<CommandLineAction, std::string> check_command_line(const CommandLineSpec& usage_rules,
                                                                 std::span<const std::string_view> args) {
    bool only_files = false;
    for (const std::string_view arg : args) {
        // A lone "-" and every argument after "--" count as files, not options.
        const bool option = !only_files && arg.starts_with('-') && arg != "-";
        if (!option) {
            if (!usage_rules.takes_files) {
                return std::unexpected(std::string(usage_rules.program) + ": 多余的参数 “" +
                                       std::string(arg) + "”" + see_help(usage_rules));
            }
            continue;
        }
        if (arg == "--") {
            only_files = true;
        } else if (arg == kHelpOption || arg == "-h") {
            // The first help or version wins: "--help --bogus" shows the help, while "--bogus
            // --help" is refused.
            return CommandLineAction::ShowHelp;
        } else if (arg == kVersionOption || arg == "-V") {
            return CommandLineAction::ShowVersion;
        } else if (!is_known(usage_rules, arg)) {
            return std::unexpected(std::string(usage_rules.program) + ": 未知的选项 “" + std::string(arg) +
                                   "”" + see_help(usage_rules));
        }
    }
    return CommandLineAction::Run;
}

std::string help_text(const CommandLineSpec& usage_rules) {
    std::string out = "用法: " + std::string(usage_rules.program) + " " + std::string(usage_rules.usage) +
                      "\n\n" + std::string(usage_rules.about) + "\n\n选项:\n";
    add_option_line(out, "-h, --help", "显示本帮助并退出");
    add_option_line(out, "-V, --version", "显示版本并退出");
    if (usage_rules.takes_files) {
        add_option_line(out, "--", "其后的参数都是文件，即使以 “-” 开头");
    }
    // The options heading is written only before the first option with help text, and not at all
    // if no option has any.
    bool titled = false;
    for (const OptionSpec& option : usage_rules.options) {
        if (option.help.empty()) {
            continue;
        }
        if (!titled) {
            // Appended piece by piece: g++ 12 at -O3 takes "\n" + std::string(…) for an overlapping copy
            // (a false -Wrestrict).
            out += '\n';
            out += usage_rules.options_title;
            out += ":\n";
            titled = true;
        }
        // The value placeholder follows the name directly, e.g. "--close-timeout-ms=" and then its
        // placeholder.
        add_option_line(out, std::string(option.name) + std::string(option.value), option.help);
    }
    return out;
}

std::string version_text(const CommandLineSpec& usage_rules) {
    return std::string(usage_rules.program) + " (" + kProductName + ") " + kVersion + "\n";
}

std::vector<std::string_view> arguments_of(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        // The views point into argv, so they stay valid only as long as argv does.
        args.emplace_back(argv[i]);
    }
    return args;
}

} // namespace vistaloom
