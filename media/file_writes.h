#pragma once
// Writing and copying the files that media commands produce (saved assets, exports, copies opened with
// the default application). A file the user chose to replace stays whole until its successor is
// complete: the bytes go to an unnamed file beside it first, which is renamed over the target.

#include "shell/access/file_access_state.h"

#include <string>
#include <string_view>

namespace vistaloom {

enum class Durability {
    Flushed,   ///< flushed to disk before it replaces the target (user files)
    Temporary, ///< left to the page cache (throw-away copies)
};

/// Replaces (or creates) the file at `path` with `bytes`. A symbolic link at `path` is followed, so the
/// link stays. When no sibling can be made (a folder the user may not write to, a name too long for
/// the suffix) the target is written in place, after room for all of it was reserved. A new file gets
/// 0666 less the umask; a replaced file keeps its permissions. Fails with the system's error text.
Status write_file_replacing(const std::string& path, std::string_view bytes,
                            Durability durability = Durability::Flushed);

/// Copies `source` over (or to) `destination` the same way. When both name the same file nothing is
/// written, so the source survives being chosen as its own destination.
Status copy_file_replacing(const std::string& source, const std::string& destination);

} // namespace vistaloom
