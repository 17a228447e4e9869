/*
 * Tests `run_command`, the command table, `RequestBody` and `CommandArgs` parsing. Each test
 * builds a `Fixture` whose services are wired into one `CommandContext`, then passes a
 * `CommandEntry` and a JSON body to `run_command`. The handlers `count_run` and `throws` show
 * whether a handler ran and how an escaping exception is reported. The global run counter is
 * shared, so it must be reset before each counted call. The later tests feed raw buffers to
 * `CommandArgs::parse` to check how wide integers and large data URLs read back.
 */
#include "shell/bridge/dispatcher.h"
#include "shell/commands/command_table.h"
#include "shell/headless/scripted_services.h"

#include <gtest/gtest.h>

#include <simdjson.h>

#include <cstring>
#include <set>
#include <stdexcept>

using namespace vistaloom;

namespace {

// Members are built in declaration order, so `out` exists before the dialogs, launcher and event
// sink built from it, and all of them exist before `context` takes them; reordering the fields
// would hand `context` unbuilt members. The writer's lambda discards every record, so nothing the
// services write is checked here.
struct Fixture {
    RecordWriter out{[](const std::string&) {}};
    FileAccessState access;
    ScriptedDialogs dialogs{out};
    RecordingLauncher launcher{out};
    RecordingEventSink events{out};
    CommandContext context{access, dialogs, launcher, events, "/home/u"};
};

// Shared by every test that uses `count_run`; each one sets it to zero right before the
// `run_command` it counts, so runs from earlier cases or tests cannot leak in.
int g_handler_runs = 0;
Reply count_run(const CommandArgs&, CommandContext&) {
    ++g_handler_runs;
    return reply_null();
}
Reply throws(const CommandArgs&, CommandContext&) {
    throw std::runtime_error("boom");
}

} // namespace

// The checks run before any handler; the entry under test mirrors the kinds of argument the table uses.
TEST(RunCommand, RefusesBadArgumentsBeforeTheHandlerRuns) {
    using enum ArgType;
    // One argument of each `ArgType`; `suggestedName` carries a third field of true, and the cases
    // show it then behaves as optional: absent or null is accepted, while a value of the wrong
    // type is still refused.
    const CommandEntry entry{"sample",
                             {{"path", String},
                              {"paths", Strings},
                              {"artboards", Objects},
                              {"snapshot", Value},
                              {"suggestedName", String, true}},
                             Runs::Task,
                             count_run};
    // Valid values for the other three required arguments, so each case below changes only `path`
    // or the one key it is about.
    const std::string good_rest = R"("paths":["/a"],"artboards":[{}],"snapshot":{"x":1})";
    struct Case {
        const char* name;
        std::string body;
        std::string error; // empty: accepted
    };
    const Case cases[] = {
        {"all present", R"({"path":"/a",)" + good_rest + "}", ""},
        {"optional name absent", R"({"path":"/a",)" + good_rest + "}", ""},
        {"optional name null", R"({"path":"/a","suggestedName":null,)" + good_rest + "}", ""},
        {"extra keys are ignored", R"({"path":"/a","extra":true,)" + good_rest + "}", ""},
        {"any snapshot value", R"({"path":"/a","paths":[],"artboards":[],"snapshot":"text"})", ""},
        {"misspelled key", R"({"filePath":"/a",)" + good_rest + "}", "命令 sample 的参数无效: 缺少参数 path"},
        {"wrong type", R"({"path":7,)" + good_rest + "}", "命令 sample 的参数无效: 参数 path 应为字符串"},
        {"null for a required string", R"({"path":null,)" + good_rest + "}",
         "命令 sample 的参数无效: 参数 path 应为字符串"},
        {"optional name of the wrong type", R"({"path":"/a","suggestedName":3,)" + good_rest + "}",
         "命令 sample 的参数无效: 参数 suggestedName 应为字符串"},
        {"array with a number", R"({"path":"/a","paths":["/a",1],"artboards":[],"snapshot":1})",
         "命令 sample 的参数无效: 参数 paths 应为字符串数组"},
        {"objects expected", R"({"path":"/a","paths":[],"artboards":[1],"snapshot":1})",
         "命令 sample 的参数无效: 参数 artboards 应为对象数组"},
        {"snapshot missing", R"({"path":"/a","paths":[],"artboards":[]})",
         "命令 sample 的参数无效: 缺少参数 snapshot"},
        {"body is an array", "[1]", "命令 sample 的参数无效: 参数必须是一个 JSON 对象"},
        {"no body", "", "命令 sample 的参数无效: 缺少参数 path"},
        // A NUL would cut the path short for the system calls but not for the checks.
        {"a path with a NUL", R"({"path":"/x/notes.txt\u0000.vistaloom",)" + good_rest + "}",
         "命令 sample 的参数无效: 参数 path 含有空字符"},
        {"a path list with a NUL", R"({"path":"/a","paths":["/b\u0000"],"artboards":[],"snapshot":1})",
         "命令 sample 的参数无效: 参数 paths 含有空字符"},
    };
    // A fresh `Fixture` and a zeroed counter for each case keep one case's state or handler run
    // from showing up in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        g_handler_runs = 0;
        Reply reply = run_command(entry, c.body, f.context);
        // An accepted case must run the handler exactly once and return its `"null"`. A refused
        // case must leave the counter at 0, which proves the argument checks finish before the
        // handler is called.
        if (c.error.empty()) {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(*reply, "null");
            EXPECT_EQ(g_handler_runs, 1);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), c.error);
            EXPECT_EQ(g_handler_runs, 0);
        }
    }
}

// For an entry with no arguments, an empty, blank, `null` or `{}` body all pass. Truncated JSON is
// matched only by its prefix, because the parser's own detail follows the fixed text.
TEST(RunCommand, InvalidJsonAndEscapingFailuresBecomeTexts) {
    Fixture f;
    const CommandEntry none{"plain", {}, Runs::Task, count_run};
    for (const char* body : {"", "  ", "null", "{}"}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(run_command(none, body, f.context));
    }
    auto broken = run_command(none, "{\"a\":", f.context);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("命令 plain 的参数无效: 请求不是有效的 JSON")) << broken.error();

    const CommandEntry thrower{"thrower", {}, Runs::Task, throws};
    auto thrown = run_command(thrower, "{}", f.context);
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "命令 thrower 失败: boom");
}

// Inserting each name into a set fails on a duplicate, and each entry must have a handler. Lookup
// is exact, so a different case or a trailing space finds nothing. The last three checks pin
// whether those commands run inline or as tasks.
TEST(CommandTable, NamesAreUniqueAndLookupIsExact) {
    std::set<std::string_view> names;
    for (const CommandEntry& entry : command_table()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_NE(entry.handler, nullptr);
    }
    EXPECT_NE(find_command("desktop_capabilities"), nullptr);
    EXPECT_EQ(find_command("Desktop_Capabilities"), nullptr);
    EXPECT_EQ(find_command("desktop_capabilities "), nullptr);
    EXPECT_EQ(find_command("desktop_capabilities")->runs, Runs::Inline);
    EXPECT_EQ(find_command("take_pending_open_paths")->runs, Runs::Inline);
    EXPECT_EQ(find_command("reveal_in_file_manager")->runs, Runs::Task);
}

// The body starts with capacity 4, filled by the first four bytes; `grow(64)` must keep them so
// that writing at `data() + size()` continues the same text.
TEST(RequestBody, GrowsWithoutLosingBytesAndParsesInPlace) {
    RequestBody body(4);
    std::memcpy(body.data(), R"({"pa)", 4);
    body.set_size(4);
    body.grow(64);
    const std::string rest = R"(th":"/a"})";
    std::memcpy(body.data() + body.size(), rest.data(), rest.size());
    body.set_size(4 + rest.size());
    EXPECT_EQ(body.view(), R"({"path":"/a"})");
    // Asking for 1000 is clamped to the capacity of 64. The size is then set back to 13 (4 + 9
    // bytes of `rest`) so that only the real JSON is parsed once the buffer is moved into
    // `run_command`.
    body.set_size(1000);
    EXPECT_EQ(body.size(), 64u) << "the size never passes the capacity";
    body.set_size(4 + rest.size());

    Fixture f;
    const CommandEntry entry{"sample", {{"path", ArgType::String}}, Runs::Task, count_run};
    g_handler_runs = 0;
    EXPECT_TRUE(run_command(entry, std::move(body), f.context));
    EXPECT_EQ(g_handler_runs, 1);
}

// Integers beyond the 64-bit range are read as the doubles JavaScript reads; strings and keys holding
// such digits are read as they are, integers that fit stay exact, and other faults in numbers still fail.
TEST(CommandArgs, WideIntegersReadAsDoublesAndNothingElseChanges) {
    // `json_text` is the JSON source of `text`: its `\"` reads back as a plain quote. In `n`,
    // 18446744073709552000 is above `UINT64_MAX` and reads as 2^64, and -9223372036854775809 is
    // one below `INT64_MIN` and reads as -2^63. `INT64_MAX` and `UINT64_MAX` stay exact integers,
    // and 1e21 is already a double. The same digits inside `s` and in the key of `k` stay text,
    // while the key's value reads as -1e20.
    const std::string json_text = R"(18446744073709552000 \" -99999999999999999999)";
    const std::string text = "18446744073709552000 \" -99999999999999999999";
    const std::string body = R"({"n":[18446744073709552000,-9223372036854775809,9223372036854775807,)"
                             R"(18446744073709551615,1e21],"s":")" +
                             json_text + R"(","k":{")" + json_text + R"(":-99999999999999999999}})";
    std::string error;
    auto args = CommandArgs::parse(RequestBody::copy_of(body), &error);
    ASSERT_TRUE(args) << error;
    simdjson::dom::array n;
    ASSERT_EQ(args->value("n").get_array().get(n), simdjson::SUCCESS);
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(n.at(0).get_double().value(), 0x1p64);
    EXPECT_EQ(n.at(1).get_double().value(), -0x1p63);
    EXPECT_EQ(n.at(2).get_int64().value(), INT64_MAX);
    EXPECT_EQ(n.at(3).get_uint64().value(), UINT64_MAX);
    EXPECT_EQ(n.at(4).get_double().value(), 1e21);
    EXPECT_EQ(args->string("s"), text);
    simdjson::dom::object k;
    ASSERT_EQ(args->value("k").get_object().get(k), simdjson::SUCCESS);
    EXPECT_EQ(k.begin().key(), text);
    EXPECT_EQ(k.begin().value().get_double().value(), -1e20);

    // Refused in turn: 1e400 is beyond the double range, 01 has a leading zero, a lone minus has
    // no digits, and the last body lacks its closing brace, so the wide-number reading must not
    // hide a truncated document.
    for (const std::string bad :
         {R"({"n":1e400})", R"({"n":01})", R"({"n":-})", R"({"n":18446744073709552000)"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(CommandArgs::parse(RequestBody::copy_of(bad), &error));
    }
}

// Large data URLs are lifted out of the body before parsing; what a handler reads must not change.
TEST(CommandArgs, LargeDataUrlsReadTheSameAsInline) {
    // The payload length is `kThreshold`, enough for the string to be lifted out of the body; the
    // short `data:x` is a control that is not.
    const std::string big = "data:image/png;base64," + std::string(LargeStrings::kThreshold, 'Q');
    const std::string escaped = "data:text/plain," + std::string(LargeStrings::kThreshold, 'a') + "\\\"";
    const std::string body = R"({"path":")" + big + R"(","keyed":{")" + big + R"(":1},"list":[")" + big +
                             R"("],"escaped":")" + escaped + R"(","small":"data:x"})";
    std::string error;
    auto args = CommandArgs::parse(RequestBody::copy_of(body), &error);
    ASSERT_TRUE(args) << error;
    EXPECT_EQ(args->string("path"), big);
    EXPECT_EQ(args->strings("list"), std::vector<std::string>{big});
    EXPECT_EQ(args->string("small"), "data:x");
    EXPECT_EQ(args->string("escaped"), escaped.substr(0, escaped.size() - 2) + "\"");
    // A key stays a key, whatever its length.
    simdjson::dom::object keyed;
    ASSERT_EQ(args->value("keyed").get_object().get(keyed), simdjson::SUCCESS);
    EXPECT_EQ(keyed.begin().key(), big);
    // A value that only looks like a marker is left alone.
    auto forged = CommandArgs::parse(
        RequestBody::copy_of(R"({"path":"\u00010000000000000000:0","x":")" + big + "\"}"), &error);
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->string("path"), std::string("\x01") + "0000000000000000:0");

    // Content a parser would refuse is refused when lifted too.
    for (const std::string& bad : {big + std::string("\x01"), big + std::string("\xFF")}) {
        // A raw control byte and a byte that is not valid UTF-8 are both refused, even inside a
        // string long enough to be lifted.
        EXPECT_FALSE(CommandArgs::parse(RequestBody::copy_of(R"({"path":")" + bad + "\"}"), &error));
    }
}
