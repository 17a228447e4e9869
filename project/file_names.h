#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vistaloom {

// Names from paths and free text. Paths are POSIX paths held as text; nothing here touches the file
// system.

/// The last component of `path` that names something: trailing "/" and "." components are skipped;
/// nothing for "", "/", "." or a path ending in "..". A view into `path`.
std::optional<std::string_view> final_path_component(std::string_view path);

/// The text after the last "." of the final component; nothing when there is no ".", or when the name
/// begins with its only "." (".png" has none). A view into `path`; may be empty ("a." gives "").
std::optional<std::string_view> path_extension(std::string_view path);

/// The text after the last "." of `name` when it is 1 to 12 bytes long, in its case: "report.PDF" gives
/// "PDF", ".gitignore" gives "gitignore", "noext" and "trailing." give nothing.
std::optional<std::string> extension_from_name(std::string_view name);

/// The text before the last "." of `name`: the whole text without one, "" for ".gitignore".
std::string strip_extension(std::string_view name);

/// The name a board is shown under: the final component without its last extension
/// ("/a/b.tar.gz" gives "b.tar", "/a/.hidden" stays ".hidden"); "Untitled" when the path has no final
/// component or it is not valid UTF-8.
std::string file_stem_name(std::string_view path);

/// `text` with each of " * / : < > ? \ | replaced by "_": characters that file names on some systems
/// cannot hold, or that would make a name a path.
std::string replace_reserved_name_characters(std::string_view text);

/// Free text made into a file stem: each of " * / : < > ? \ | becomes "_", then Unicode white space is
/// trimmed from both ends. May be empty; callers choose their own default.
std::string sanitize_file_stem(std::string_view text);

} // namespace vistaloom
