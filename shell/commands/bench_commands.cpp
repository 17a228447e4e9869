#include "shell/commands/bench_commands.h"

#include "shell/app_identity.h"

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

// Where the page fetches raw bytes of a length it chooses (`?n=`), by the app's scheme and from the
// picture server: the two ways pictures can reach the page.
Reply bench_transport_urls(const CommandArgs&, CommandContext& context) {
    const std::string http = context.pictures != nullptr ? context.pictures->bench_bytes_url() : "";
    if (http.empty()) {
        return fail("图片服务没有运行");
    }
    return reply_json({{"scheme", std::string(kAppOrigin) + "/bench/bytes"}, {"http", http}});
}

} // namespace

std::span<const CommandEntry> bench_command_table() {
    using enum ArgType;
    static const std::vector<CommandEntry> table = {
        {"bench_echo", {{"payload", String}}, Runs::Task, bench_echo},
        {"bench_blob", {{"size", String}}, Runs::Task, bench_blob},
        {"bench_transport_urls", {}, Runs::Inline, bench_transport_urls},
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
