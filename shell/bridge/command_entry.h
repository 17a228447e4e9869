#pragma once
// How a command is declared: its name, argument keys and types, handler, and whether it runs inline or
// as a task. The dispatcher checks and runs any such entry; the app's commands are declared in one
// table, shell/commands/command_table.cpp.

#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"

#include <string_view>
#include <vector>

namespace vistaloom {

enum class ArgType {
    String,  // a JSON string
    Strings, // an array of strings
    Objects, // an array of objects
    Value,   // any JSON value; the command checks its shape itself
    Bool,    // true or false
};

/// The type of one field of the records inside an `Objects` argument.
enum class FieldType {
    String, // a JSON string
    Number, // any JSON number
    UInt32, // a JSON integer from 0 to 4294967295
};

struct FieldRule {
    std::string_view key;
    FieldType type;
};

struct ArgRule {
    std::string_view key;
    ArgType type;
    bool optional = false; // absent or null is accepted
    /// For `Objects`: the fields every record must hold (other keys are ignored).
    std::vector<FieldRule> fields = {};
};

/// Inline commands answer at once on the main thread and only copy small values; tasks run on the pool.
enum class Runs { Inline, Task };

using Handler = Reply (*)(const CommandArgs& args, CommandContext& context);

struct CommandEntry {
    std::string_view name;
    std::vector<ArgRule> args;
    Runs runs;
    Handler handler;
};

} // namespace vistaloom
