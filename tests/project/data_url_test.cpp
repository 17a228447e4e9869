#include "project/data_url.h"

#include <gtest/gtest.h>

using namespace vistaloom;

TEST(DecodeDataUrl, AcceptsTheHeaderForms) {
    struct Case {
        std::string url;
        std::string mime_type;
        std::string bytes;
    };
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0KGgo=", "image/png", "\x89PNG\r\n\x1A\n"},
        {"data:;base64,QQ==", "", "A"},
        {"data:image/svg+xml;charset=utf-8;base64,PHN2Zy8+", "image/svg+xml", "<svg/>"},
        {"data:image/png;base64;x=y,QQ==", "image/png", "A"}, // parameters after ";base64"
        {"data:IMAGE/PNG ;base64,QQ==", "IMAGE/PNG ", "A"},   // the type is kept as written
        {"data:application/octet-stream;base64,", "application/octet-stream", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto decoded = decode_data_url(c.url);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->mime_type, c.mime_type);
        EXPECT_EQ(decoded->bytes, c.bytes);
    }
}

TEST(DecodeDataUrl, RefusesWrongHeadersAndNonStrictPayloads) {
    const std::string refused[] = {
        "",
        "data:",
        "data:image/png;base64",         // no comma
        "data:image/png,abc",            // not base64
        "data:image/png;BASE64,QQ==",    // the marker is case-sensitive
        "DATA:image/png;base64,QQ==",    // so is the scheme
        " data:image/png;base64,QQ==",   // nothing may precede it
        "data:text/plain,x;base64,QQ==", // the header ends at the first comma
        "data:image/png;base64,QU\nJD",  // a line break inside the payload
        "data:image/png;base64, QQ==",   // white space is not trimmed here
        "data:image/png;base64,QQ",      // missing padding
        "data:image/png;base64,QR==",    // non-canonical last symbol
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(decode_data_url(url).has_value());
    }
}

// Callers that decode into their own buffers rely on the payload being the caller's text, not a copy.
TEST(ParseDataUrl, LeavesThePayloadWhereItLies) {
    const std::string url = "data:image/gif;base64;x=1,R0lGODlhAQABAAAAACw=";
    const auto parts = parse_data_url(url);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->mime_type, "image/gif");
    EXPECT_EQ(parts->payload.data(), url.data() + url.find(',') + 1);
    EXPECT_EQ(parts->payload.size(), url.size() - url.find(',') - 1);
}

TEST(DecodeDataUrlPayload, TrimsUnicodeWhiteSpaceAndIgnoresTheHeader) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {" QQ== ", "A"},
        {"anything,QQ==", "A"},
        {"QQ==", "A"},
        {"data:image/png;base64,\r\n\tQQ==\n", "A"},
        {"\u3000\u00A0QQ==\u2029\u0085", "A"}, // ideographic and no-break space, separators
        {"data:x,", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_data_url_payload(c.text), c.bytes);
    }
}

TEST(DecodeDataUrlPayload, PassesTheDecoderTextThrough) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"data:image/png;base64,QQ", "base64 长度必须是 4 的倍数"},
        {"x,QQQ,QQ==", "base64 解码失败: 第 4 个字符无效"}, // only the first comma splits
        {"\u200BQ", "base64 解码失败: 第 1 个字符无效"},    // zero-width space is not white space
        {"QQ = ", "base64 解码失败: 第 3 个字符无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto bytes = decode_data_url_payload(c.text);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), c.error);
    }
}

TEST(MakeDataUrl, WritesTheOnlyFormTheShellProduces) {
    EXPECT_EQ(make_data_url("image/png", "\x89PNG\r\n\x1A\n"), "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(make_data_url("", ""), "data:;base64,");

    const std::string bytes("\0\xFF\x10 binary", 10);
    const auto decoded = decode_data_url(make_data_url("audio/wav", bytes));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->mime_type, "audio/wav");
    EXPECT_EQ(decoded->bytes, bytes);
}
