#include "shell/dialog_start.h"

#include <sys/stat.h>

namespace vistaloom {

namespace {
bool is_folder(const std::string& path) {
    struct stat info {};
    // A relative path would be taken from the process's working directory, the very place a dialog
    // must not open in.
    return path.starts_with('/') && path.find('\0') == std::string::npos &&
           ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace

std::string first_existing_folder(std::span<const std::string> candidates, const std::string& pictures_dir,
                                  const std::string& home_dir) {
    for (const std::string& candidate : candidates) {
        if (is_folder(candidate)) {
            return candidate;
        }
    }
    if (is_folder(pictures_dir)) {
        return pictures_dir;
    }
    return home_dir;
}

std::string dialog_start_folder(const CommandArgs& args, const CommandContext& context) {
    return first_existing_folder(args.strings("startFolders"), context.pictures_dir, context.home_dir);
}

} // namespace vistaloom
