#pragma once
// Strings of hundreds of megabytes (data URLs) are lifted out of a request before it is parsed; what is
// parsed holds a short marker in their place. Code that reads the parsed values takes a resolver and
// never learns how the request was read.

#include <functional>
#include <string_view>

namespace vistaloom {

/// Resolves a string value of a parsed request to its real text (the value itself when it is not a
/// marker). Cheap enough to call on every string; empty where nothing was lifted out.
using StringResolver = std::function<std::string_view(std::string_view)>;

} // namespace vistaloom
