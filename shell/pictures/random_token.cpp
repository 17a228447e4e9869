/*
 * Fills a buffer from getrandom, looping until every byte is set, then writes each byte as two
 * lower-case hex digits, so the result is 2 * count characters.
 */
#include "shell/pictures/random_token.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>
#include <vector>

namespace vistaloom {

std::string random_hex(size_t count) {
    std::vector<unsigned char> bytes(count);
    size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (n > 0) {
            filled += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (const unsigned char byte : bytes) {
        // High nibble first: byte 167 (0xa7) gives "a" then "7".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

} // namespace vistaloom
