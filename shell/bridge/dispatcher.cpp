/*
 * Checks a request against a command's declared arguments before its handler runs. run_command
 * parses the body into CommandArgs, walks the entry's rules in declaration order and stops at the
 * first problem. That problem comes back as a failure naming the command and the argument, and the
 * handler is called only when every rule passes. Each helper below judges one rule, and its text
 * is the message the page receives.
 */
#include "shell/bridge/dispatcher.h"

#include <simdjson.h>

#include <cstdint>
#include <exception>

namespace vistaloom {

std::string unknown_command_text(std::string_view name) {
    return "未知命令: " + std::string(name);
}

namespace {

// These words follow 应为 in messages; the empty string is reached only by a value outside the enum.
const char* type_word(ArgType type) {
    switch (type) {
    case ArgType::String:
        return "字符串";
    case ArgType::Strings:
        return "字符串数组";
    case ArgType::Objects:
        return "对象数组";
    case ArgType::Value:
        return "JSON 值";
    case ArgType::Bool:
        return "布尔值";
    }
    return "";
}

const char* field_type_word(FieldType type) {
    switch (type) {
    case FieldType::String:
        return "字符串";
    case FieldType::Number:
        return "数字";
    case FieldType::UInt32:
        return "无符号 32 位整数";
    }
    return "";
}

bool has_field_type(simdjson::dom::element value, FieldType type) {
    switch (type) {
    case FieldType::String:
        return value.is_string();
    case FieldType::Number:
        return value.is_number();
    // For example, 2400 passes, -1 is an integer but get_uint64 fails on it, and 4294967296
    // exceeds UINT32_MAX.
    case FieldType::UInt32: {
        uint64_t number = 0;
        // Only integers: 2400.5 or 2400.0 is not a pixel count the page would send.
        return (value.is_int64() || value.is_uint64()) &&
               value.get_uint64().get(number) == simdjson::SUCCESS && number <= UINT32_MAX;
    }
    }
    return false;
}

// Records inside an array argument are checked field by field, so a command never sees a record it
// cannot read; the problem names the record by its position ("artboards[1].width").
std::optional<std::string> check_fields(const CommandArgs& args, const ArgRule& arg) {
    // Runs only after check_arg confirmed an array of objects, so building the array here cannot
    // fail; the first bad field ends the check, and later records are not examined.
    size_t index = 0;
    for (simdjson::dom::element item : simdjson::dom::array(args.value(arg.key))) {
        for (const FieldRule& field : arg.fields) {
            const std::string where =
                std::string(arg.key) + "[" + std::to_string(index) + "]." + std::string(field.key);
            simdjson::dom::element value;
            if (item.at_key(field.key).get(value) != simdjson::SUCCESS) {
                return "缺少参数 " + where;
            }
            if (!has_field_type(value, field.type)) {
                return "参数 " + where + " 应为" + field_type_word(field.type);
            }
        }
        ++index;
    }
    return std::nullopt;
}

// A path that holds a NUL byte names one file to the checks and another to the system calls, which
// stop at the NUL; such a path names nothing.
bool is_path_key(std::string_view key) {
    return key == "path" || key == "paths" || key == "workspacePath" || key == "sourcePath" ||
           key == "oldPath";
}

// Only String and Strings arguments are searched; a path key declared with another type never
// reports a NUL.
bool holds_nul(const CommandArgs& args, const ArgRule& arg) {
    if (arg.type == ArgType::String) {
        auto text = args.optional_string(arg.key);
        return text && text->find('\0') != std::string_view::npos;
    }
    if (arg.type == ArgType::Strings) {
        for (const std::string& text : args.strings(arg.key)) {
            if (text.find('\0') != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> check_arg(const CommandArgs& args, const ArgRule& arg) {
    using Kind = CommandArgs::Kind;
    const Kind kind = args.kind(arg.key);
    // An optional argument may be absent or null. A required null is not Missing and falls through
    // to the type check, so a null path under a String rule fails as 参数 path 应为字符串, while a Value
    // rule accepts it.
    if (kind == Kind::Missing || (arg.optional && kind == Kind::Null)) {
        if (arg.optional) {
            return std::nullopt;
        }
        return "缺少参数 " + std::string(arg.key);
    }
    bool ok = false;
    switch (arg.type) {
    case ArgType::String:
        ok = kind == Kind::String;
        break;
    case ArgType::Strings:
        ok = args.array_of(arg.key, Kind::String);
        break;
    case ArgType::Objects:
        ok = args.array_of(arg.key, Kind::Object);
        break;
    case ArgType::Value:
        ok = true;
        break;
    case ArgType::Bool:
        ok = kind == Kind::Bool;
        break;
    }
    // The NUL check runs only once the type is right, so optional_string and strings read values
    // already known to be strings.
    if (ok && is_path_key(arg.key) && holds_nul(args, arg)) {
        return "参数 " + std::string(arg.key) + " 含有空字符";
    }
    // When field rules exist, their result is the whole answer for this argument.
    if (ok && arg.type == ArgType::Objects && !arg.fields.empty()) {
        return check_fields(args, arg);
    }
    if (ok) {
        return std::nullopt;
    }
    return "参数 " + std::string(arg.key) + " 应为" + type_word(arg.type);
}

std::string invalid_arguments(const CommandEntry& entry, const std::string& problem) {
    return "命令 " + std::string(entry.name) + " 的参数无效: " + problem;
}

} // namespace

// Lets callers holding only a view take the same path, through RequestBody::copy_of.
Reply run_command(const CommandEntry& entry, std::string_view body, CommandContext& context) {
    return run_command(entry, RequestBody::copy_of(body), context);
}

Reply run_command(const CommandEntry& entry, RequestBody body, CommandContext& context) {
    // Parsing and the checks sit inside the try too, so any exception becomes a failure naming the
    // command, with what() added for a std::exception.
    try {
        std::string error;
        auto args = CommandArgs::parse(std::move(body), &error);
        if (!args) {
            return fail(invalid_arguments(entry, error));
        }
        for (const ArgRule& arg : entry.args) {
            if (auto problem = check_arg(*args, arg)) {
                return fail(invalid_arguments(entry, *problem));
            }
        }
        return entry.handler(*args, context);
    } catch (const std::exception& e) {
        return fail("命令 " + std::string(entry.name) + " 失败: " + e.what());
    } catch (...) {
        return fail("命令 " + std::string(entry.name) + " 失败");
    }
}

} // namespace vistaloom
