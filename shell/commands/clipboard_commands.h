#pragma once
// The desktop clipboard, in and out. WebKitGTK hands the page's paste event no files and no pictures
// from other programs, so the shell reads the clipboard for it: pictures are staged like a native drop
// of picture files, copied files travel as paths like the drop itself. Copying nodes puts a PNG of them
// on the clipboard for chat programs and documents.

#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"

#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

/// The local paths of a text/uri-list (one URI a line, "#" lines are comments), in order. Only file:
/// URIs of this machine count: web links and files on other hosts have no path to read.
std::vector<std::string> paths_from_uri_list(std::string_view text);

/// The local paths of x-special/gnome-copied-files: "copy" or "cut" on the first line, then URIs.
std::vector<std::string> paths_from_copied_files(std::string_view text);

/// The `src` of every <img> in an HTML fragment, entities decoded, in order. UTF-16 text (with its
/// byte order mark, as some browsers offer text/html) is read for its ASCII characters.
std::vector<std::string> html_picture_sources(std::string_view html);

/// What a clipboard offers for a paste: local files, and pictures as bytes.
struct ClipboardPaste {
    struct Picture {
        std::string mime_type;
        std::string bytes;
    };
    std::vector<std::string> paths;
    std::vector<Picture> pictures;
    /// Pictures named by web addresses, which are not fetched.
    size_t remote = 0;
    /// Pictures left out, each with its reason.
    std::vector<std::string> refused;
};

/// Reads what `clipboard` offers, preferring copied files, then picture data (PNG first), then the
/// pictures of copied HTML. Picture data above the picture limit is refused before it is decoded.
ClipboardPaste read_clipboard_paste(SystemClipboard& clipboard);

/// Answers `{"paths": [...], "pictures": [{ref, size, mimeType, name[, width, height]} or {error}],
/// "remote": N}`. The paths are granted as a drop grants them; the pictures are staged for the page.
Reply read_system_clipboard(const CommandArgs& args, CommandContext& context);

/// Puts the PNG of `dataUrl` on the system clipboard.
Reply write_clipboard_picture(const CommandArgs& args, CommandContext& context);

} // namespace vistaloom
