#pragma once

#include <cstddef>
#include <string>

namespace vistaloom {

/// `count` bytes from the kernel's secure random source as lower-case hex. Throws std::system_error
/// when there are none to be had: nothing may be served behind a guessable name.
std::string random_hex(size_t count);

} // namespace vistaloom
