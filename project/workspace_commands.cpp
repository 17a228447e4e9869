#include "project/workspace_commands.h"

// Being written: each command answers a failure until it is built.
namespace vistaloom {

Reply list_workspace_projects(const CommandArgs&, CommandContext&) {
    return fail("尚未实现");
}
Reply create_workspace_project(const CommandArgs&, CommandContext&) {
    return fail("尚未实现");
}
Reply rename_project_file(const CommandArgs&, CommandContext&) {
    return fail("尚未实现");
}
Reply delete_project_file(const CommandArgs&, CommandContext&) {
    return fail("尚未实现");
}
Reply import_project_to_workspace(const CommandArgs&, CommandContext&) {
    return fail("尚未实现");
}

} // namespace vistaloom
