/*
 * Checks that to_utf8_lossy keeps valid UTF-8 and puts one U+FFFD for each byte it cannot use, so
 * an overlong pair gives two and a surrogate gives three.
 */
#include "shell/text/utf8.h"

#include <gtest/gtest.h>

using vistaloom::to_utf8_lossy;

TEST(Utf8Lossy, ReplacesEachInvalidByte) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"情绪板", "情绪板"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC0\xAF", r + r},         // overlong "/"
        {"\xED\xA0\x80", r + r + r}, // a surrogate
        {"\xE6\x83", r + r},         // truncated
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_utf8_lossy(c.in), c.out);
    }
}
