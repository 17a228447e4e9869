// vistaloom-invoke: the command layer without a window. Reads one JSON request per line on standard
// input and writes, for each, the dialogs, launches and events it caused and then one answer line.

#include "project/data_url.h"
#include "shell/app_identity.h"
#include "shell/bridge/dispatcher.h"
#include "shell/bridge/task_pool.h"
#include "shell/cli/command_line.h"
#include "shell/commands/command_table.h"
#include "shell/headless/scripted_services.h"
#include "shell/opened_files.h"
#include "shell/pictures/picture_server.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <string>

using namespace vistaloom;
using ordered_json = nlohmann::ordered_json;

namespace {

// Dumped with error_handler_t::replace, so a message that holds invalid UTF-8 still gives one line
// instead of throwing.
std::string error_line(const std::string& text) {
    return ordered_json({{"error", text}}).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Owns every service the commands see and wires all of them to one RecordWriter, so dialog,
// launch, event and clipboard records and answer lines share stdout without mixing within a line.
// Members are initialised in declaration order: out first, because the recorders keep a reference
// to it, and pictures before context, which stores pictures.get().
struct Runner {
    // Each line is flushed at once, so a driving process can read a record before it sends its
    // next request.
    RecordWriter out{[](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }};
    FileAccessState access{normalize_for_access, default_chosen_folders_file()};
    ScriptedDialogs dialogs{out};
    RecordingLauncher launcher{out};
    RecordingEventSink events{out};
    ScriptedClipboard clipboard{out};
    TaskPool pool;
    // Boards opened by reference are served as in the app, so scripts and tests can fetch from it.
    std::unique_ptr<PictureServer> pictures = start_pictures();
    // When HOME is unset, the home folder is the empty string.
    CommandContext context{
        access,         dialogs,    launcher,         events, std::getenv("HOME") ? std::getenv("HOME") : "",
        pictures.get(), &clipboard, pictures_folder()};

    // GLib gives null when no pictures folder is set; the empty string that stands in is never
    // accepted by first_existing_folder, because it is not absolute.
    static std::string pictures_folder() {
        const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
        return folder != nullptr ? folder : "";
    }

    static std::unique_ptr<PictureServer> start_pictures() {
        auto server = PictureServer::start({.page_origin = kAppOrigin});
        if (!server) {
            std::fprintf(stderr, "vistaloom-invoke: %s\n", server.error().c_str());
            return nullptr;
        }
        return std::move(*server);
    }

    // Runs one command and frames its answer as {"ok":…} or {"error":…}. An unknown name is
    // answered without running anything. A command not marked Inline runs on the pool while this
    // thread waits on the future, so requests are still handled one at a time.
    std::string run(const std::string& name, std::string body) {
        const CommandEntry* entry = find_command(name);
        if (entry == nullptr) {
            return error_line(unknown_command_text(name));
        }
        Reply reply;
        if (entry->runs == Runs::Inline) {
            reply = run_command(*entry, std::move(body), context);
        } else {
            std::promise<Reply> done;
            auto answer = done.get_future();
            // The task captures entry, done and context by reference; answer.get() below waits for
            // set_value, so those locals outlive the task.
            pool.submit([&, body = std::move(body)]() mutable {
                done.set_value(run_command(*entry, std::move(body), context));
            });
            reply = answer.get();
        }
        if (!reply) {
            return error_line(reply.error());
        }
        // The reply is already JSON text and is spliced in without parsing: a reply of [1,2] gives
        // {"ok":[1,2]}.
        return "{\"ok\":" + *reply + "}";
    }

    // [{"target": T, "text": TEXT} or {"target": T, "base64": BYTES}, …]: another program's copy.
    void hold_clipboard(const ordered_json& entries) {
        // Entries keep their order. When an entry has both, base64 is used instead of text. A
        // missing target or text, or a payload that cannot be decoded, throws, and handle reports
        // that as an invalid value.
        std::vector<std::pair<std::string, std::string>> content;
        for (const auto& entry : entries) {
            std::string bytes;
            if (entry.contains("base64")) {
                auto decoded = decode_data_url_payload(entry["base64"].get<std::string>());
                if (!decoded) {
                    throw std::invalid_argument(decoded.error());
                }
                bytes = std::move(*decoded);
            } else {
                bytes = entry.at("text").get<std::string>();
            }
            content.emplace_back(entry.at("target").get<std::string>(), std::move(bytes));
        }
        clipboard.hold(std::move(content));
    }

    // Turns a grant Status into the same answer shapes that commands use.
    std::string status_line(const Status& status) {
        return status ? R"({"ok":null})" : error_line(status.error());
    }

    // A command's argument object is found by simdjson and handed on as the text it is, as the app's
    // bridge hands on a request body: written out again from a tree it would reach the command changed
    // (JavaScript's 18446744073709552000 as 1.8446744073709552e+19), and lines of many megabytes (data
    // URLs) would cost seconds. Anything unusual takes the ordinary path below.
    std::optional<std::string> handle_command(const std::string& line) {
        // A new parser for each line; padded_string copies the line and adds the padding that
        // simdjson requires.
        simdjson::ondemand::parser parser;
        const simdjson::padded_string padded(line);
        simdjson::ondemand::document document;
        simdjson::ondemand::object request;
        std::string_view name;
        simdjson::ondemand::object args;
        std::string_view args_text;
        // A line that is not JSON, not an object, or has no string "command" goes to handle's
        // nlohmann path, which gives the error or runs the control request.
        if (parser.iterate(padded).get(document) != simdjson::SUCCESS ||
            document.get_object().get(request) != simdjson::SUCCESS ||
            request.find_field_unordered("command").get_string().get(name) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        const std::string command(name);
        // args must be present and an object, and raw_json gives its exact source text. A command
        // without args also falls back, and there {} is used instead.
        if (request.find_field_unordered("args").get_object().get(args) != simdjson::SUCCESS ||
            args.raw_json().get(args_text) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return run(command, std::string(args_text));
    }

    // Tries the fast path first. Any other line is parsed whole and its keys are tested in a fixed
    // order, so a line that has both command and grant_file runs only the command.
    std::string handle(const std::string& line) {
        if (auto answer = handle_command(line)) {
            return *answer;
        }
        ordered_json request;
        try {
            request = ordered_json::parse(line);
        } catch (const std::exception& e) {
            return error_line(std::string("输入行不是有效的 JSON: ") + e.what());
        }
        if (!request.is_object()) {
            return error_line("输入行必须是 JSON 对象");
        }
        try {
            if (request.contains("command")) {
                if (!request["command"].is_string()) {
                    return error_line("command 必须是字符串");
                }
                // On this path args is written out again from the tree, with the number rewriting
                // that the fast path avoids.
                std::string body = request.contains("args") ? request["args"].dump() : "{}";
                return run(request["command"].get<std::string>(), std::move(body));
            }
            if (request.contains("grant_file")) {
                return status_line(access.grant_file(request["grant_file"].get<std::string>()));
            }
            if (request.contains("grant_folder")) {
                return status_line(access.grant_folder(request["grant_folder"].get<std::string>()));
            }
            if (request.contains("dialog_answers")) {
                std::vector<std::optional<std::string>> answers;
                for (const auto& answer : request["dialog_answers"]) {
                    // JSON null queues a cancel; any other non-string value throws and is answered
                    // as an invalid value.
                    answers.push_back(answer.is_null() ? std::nullopt
                                                       : std::optional(answer.get<std::string>()));
                }
                dialogs.queue(std::move(answers));
                return R"({"ok":null})";
            }
            if (request.contains("open_urls")) {
                // Handled as paths opened from outside the app, with the events it causes recorded
                // like those of any command.
                handle_opened_urls(request["open_urls"].get<std::vector<std::string>>(), access, events);
                return R"({"ok":null})";
            }
            if (request.contains("clipboard")) {
                hold_clipboard(request["clipboard"]);
                return R"({"ok":null})";
            }
            if (request.contains("launch_fails")) {
                launcher.fail_next(request["launch_fails"].get<std::string>());
                return R"({"ok":null})";
            }
        } catch (const std::exception& e) {
            return error_line(std::string("输入行的值无效: ") + e.what());
        }
        // An object with none of the known keys gets this error, and the runner goes on to the
        // next line.
        return error_line(
            "未知的输入行: 需要 command、grant_file、grant_folder、dialog_answers、open_urls、clipboard 或 "
            "launch_fails");
    }
};

// Describes the program for check_command_line, help_text and version_text; it takes no options
// and no file arguments.
constexpr CommandLineSpec kInvokeCommandLine{
    .program = "vistaloom-invoke",
    .usage = "[选项] < 请求.jsonl",
    .about =
        "不开窗口运行 VistaLoom 的命令层。从标准输入每行读一个 JSON 对象，为每行写出一行回答；\n"
        "回答之前，为它弹出的每个对话框、每次启动和每个发给页面的事件各写一行记录。\n\n"
        "输入行:\n"
        "  {\"command\": 名称, \"args\": {…}}        运行命令，回答 {\"ok\": 结果} 或 {\"error\": 文字}\n"
        "  {\"grant_file\": 路径}                  授权访问一个文件\n"
        "  {\"grant_folder\": 路径}                授权访问一个文件夹\n"
        "  {\"dialog_answers\": [路径或 null, …]}  后续对话框的回答 (null: 取消)\n"
        "  {\"open_urls\": [URL, …]}               如同从外部打开这些文件\n"
        "  {\"launch_fails\": 文字}                下一次启动以这段系统错误文字失败",
    .options = {},
    .options_title = {},
    .takes_files = false,
};

} // namespace

int main(int argc, char** argv) {
    // Bad arguments exit with status 2 before any service starts; help and version are printed and
    // exit with 0.
    const auto action = check_command_line(kInvokeCommandLine, arguments_of(argc, argv));
    if (!action) {
        std::fprintf(stderr, "%s\n", action.error().c_str());
        return 2;
    }
    if (*action == CommandLineAction::ShowHelp) {
        std::fputs(help_text(kInvokeCommandLine).c_str(), stdout);
        return 0;
    }
    if (*action == CommandLineAction::ShowVersion) {
        std::fputs(version_text(kInvokeCommandLine).c_str(), stdout);
        return 0;
    }
    // Unsyncs the C++ streams from stdio to speed up reading long lines through std::cin; all
    // output goes through stdio.
    std::ios::sync_with_stdio(false);
    raise_descriptor_limit(); // it serves pictures as the app does, under the same limits
    Runner runner;
    std::string line;
    while (std::getline(std::cin, line)) {
        // Blank or whitespace-only lines, including a lone \r left by CRLF input, get no answer
        // line.
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        // The answer goes through the same writer as the records, after those written while the
        // command ran, because run waits for the reply.
        runner.out.write(runner.handle(line));
    }
    return 0;
}
