#pragma once
// The files an opened board's file cards stand for, which the page may later ask the shell to open,
// copy or grant on the user's behalf.

#include <cstddef>
#include <string>
#include <vector>

namespace vistaloom {

/// The `sourcePath` of every asset record of the board snapshot whose JSON text is `text` from byte
/// `from` on. The text is read where it lies (its capacity may grow by simdjson's padding); big inline
/// contents are skipped, not copied. A snapshot that cannot be read names nothing.
std::vector<std::string> asset_source_paths(std::string& text, size_t from = 0);

} // namespace vistaloom
