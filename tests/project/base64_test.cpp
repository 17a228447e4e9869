#include "project/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace vistaloom;

namespace {

const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string random_bytes(std::mt19937& rng, size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(n, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(byte(rng));
    }
    return bytes;
}

} // namespace

TEST(Base64, EncodesTheStandardVectors) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
    }
}

// Symbol i stands for the six bits of i: packing 0..63 into bytes by hand checks every entry of both
// tables, which round trips alone would not (two swapped symbols survive a round trip).
TEST(Base64, MapsEverySymbolToItsValue) {
    std::string expected;
    for (uint32_t i = 0; i < 64; i += 4) {
        const uint32_t v = i << 18 | (i + 1) << 12 | (i + 2) << 6 | (i + 3);
        expected += static_cast<char>(v >> 16);
        expected += static_cast<char>(v >> 8);
        expected += static_cast<char>(v);
    }
    EXPECT_EQ(base64_decode(alphabet), expected);
    EXPECT_EQ(base64_encode(expected), alphabet);
}

TEST(Base64, RoundTripsRandomBytesOfEveryLengthUpTo64) {
    std::mt19937 rng(20240611);
    for (size_t n = 0; n <= 64; ++n) {
        SCOPED_TRACE(n);
        const std::string bytes = random_bytes(rng, n);
        const std::string text = base64_encode(bytes);
        ASSERT_EQ(text.size(), base64_encoded_size(n));
        EXPECT_EQ(text.size() % 4, 0U);
        EXPECT_EQ(base64_decoded_size(text), n);
        EXPECT_EQ(base64_decode(text), bytes);

        // The low-level pair writes exactly the announced sizes into the caller's buffers.
        std::vector<char> encoded(base64_encoded_size(n) + 1, '#');
        EXPECT_EQ(base64_encode_into(bytes, encoded.data()), text.size());
        EXPECT_EQ(std::string(encoded.data(), text.size()), text);
        EXPECT_EQ(encoded.back(), '#');

        std::vector<char> decoded(n + 1, '#');
        const auto written = base64_decode_into(text, decoded.data());
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(*written, n);
        EXPECT_EQ(std::string(decoded.data(), n), bytes);
        EXPECT_EQ(decoded.back(), '#');
    }
}

// The last symbol before padding carries bits that no byte uses (four before "==", two before "="). Only
// the text with those bits zero is the encoding of anything: 4 of the 64 symbols may stand before "==",
// 16 before "=", and each accepted text must be what encoding its bytes gives back.
TEST(Base64, AcceptsOnlyTheCanonicalLastQuantum) {
    struct Case {
        std::string prefix;
        std::string suffix;
        size_t accepted;
    };
    const Case cases[] = {{"A", "==", 4}, {"AA", "=", 16}};
    for (const Case& c : cases) {
        size_t accepted = 0;
        for (char symbol : alphabet) {
            const std::string text = c.prefix + symbol + c.suffix;
            SCOPED_TRACE(text);
            const auto bytes = base64_decode(text);
            if (bytes) {
                ++accepted;
                EXPECT_EQ(base64_encode(*bytes), text);
            } else {
                EXPECT_NE(bytes.error().find("未用位"), std::string::npos) << bytes.error();
            }
        }
        EXPECT_EQ(accepted, c.accepted) << c.prefix << "?" << c.suffix;
    }
}

TEST(Base64, RefusesMalformedTextWithoutWritingPastTheAnnouncedSize) {
    const std::string length = "base64 长度必须是 4 的倍数";
    const std::string padding = "base64 末尾的填充无效";
    const auto invalid = [](int n) { return "base64 解码失败: 第 " + std::to_string(n) + " 个字符无效"; };
    const auto unused_bits = [](int n) {
        return "base64 末尾不规范: 第 " + std::to_string(n) + " 个字符的未用位必须为 0";
    };
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"QQ", length},
        {"QQ=", length},
        {"QUJDREVG\n", length},
        {"QUJD\r\nRE", invalid(5)},     // a line break inside
        {"QUJ DREV", invalid(4)},       // a space inside
        {"QQ==QQ==", invalid(3)},       // padding in the middle
        {"QUJDREVG====", invalid(9)},   // a quantum of padding only
        {"Q===", invalid(2)},           // one symbol cannot make a byte
        {"QQ=A", padding},              // symbol after padding
        {"-_8A", invalid(1)},           // the URL-safe alphabet is not ours
        {"QUJD\xC3\xA9RE", invalid(5)}, // non-ASCII
        {std::string("QUJDRE\0=", 8), invalid(7)},
        {"Zh==", unused_bits(2)},
        {"QR==", unused_bits(2)},
        {"QUJDQUJ=", unused_bits(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto bytes = base64_decode(c.text);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), c.error);

        const size_t room = base64_decoded_size(c.text);
        std::vector<char> out(room + 4, '#');
        EXPECT_FALSE(base64_decode_into(c.text, out.data()).has_value());
        EXPECT_EQ(std::string(out.data() + room, 4), "####");
    }
}
