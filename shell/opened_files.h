#pragma once
// Board files handed to the program from outside (file manager, command line, a second launch).

#include "shell/services.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaloom {

/// The local path of a `file:` URL whose host is empty or "localhost", percent-decoded; nullopt for any
/// other URL.
std::optional<std::string> file_url_to_path(std::string_view url);

/// True when the final name's extension is exactly "vistaloom" (case-sensitive; a name whose only dot
/// is its first character has no extension).
bool has_board_extension(std::string_view path);

/// Grants, queues and announces the board files among `urls`, keeping their order. When there is none,
/// the local files among them are queued and announced without a grant, so the page can say that they
/// are not boards. Failures of the grant, the queue or the event are ignored so the remaining steps
/// still run.
void handle_opened_urls(const std::vector<std::string>& urls, FileAccessState& access, EventSink& events);

} // namespace vistaloom
