#include "shell/bridge/bench_commands.h"

#include <atomic>
#include <charconv>

namespace vistaloom {

namespace {

std::atomic<bool> g_enabled{false};

// Answers the size of the string it was sent: the request crosses the bridge and is parsed in full.
Reply bench_echo(const CommandArgs& args, CommandContext&) {
    return std::to_string(args.string("payload").size());
}

// Answers a JSON string of the asked size: a large answer crossing the bridge.
Reply bench_blob(const CommandArgs& args, CommandContext&) {
    const std::string_view text = args.string("size");
    size_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size() || size > (size_t{1} << 30)) {
        return fail("size 必须是不超过 1 GiB 的字节数");
    }
    std::string answer;
    answer.reserve(size + 2);
    answer.push_back('"');
    answer.append(size, 'a');
    answer.push_back('"');
    return answer;
}

} // namespace

std::span<const CommandEntry> bench_command_table() {
    using enum ArgType;
    static const std::vector<CommandEntry> table = {
        {"bench_echo", {{"payload", String}}, Runs::Task, bench_echo},
        {"bench_blob", {{"size", String}}, Runs::Task, bench_blob},
    };
    return table;
}

void enable_bench_commands() {
    g_enabled = true;
}
bool bench_commands_enabled() {
    return g_enabled;
}

} // namespace vistaloom
