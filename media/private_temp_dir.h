#pragma once
// The folder for copies of inline assets that are opened with the default application. On Linux the
// shared temporary folder is writable by every user, who could plant a link or a folder of their own
// under a name we use, so the folder is made private to the user and checked before each use.

#include <expected>
#include <optional>
#include <string>

namespace vistaloom {

/// Where the folder goes: the user's runtime folder when there is one, else the temporary folder.
struct TempDirBases {
    std::optional<std::string> runtime_dir; ///< $XDG_RUNTIME_DIR
    std::string temp_dir;                   ///< $TMPDIR, else /tmp
};

TempDirBases temp_dir_bases_from_environment();

/// The folder "vistaloom-open" in the runtime folder, or "vistaloom-open-<uid>" in the shared temporary
/// folder, created with mode 0700 when missing. Refused when it is a symbolic link, not a folder or
/// owned by another user; group or other permissions left on our own folder are taken away.
std::expected<std::string, std::string> private_temp_dir(const TempDirBases& bases);

} // namespace vistaloom
