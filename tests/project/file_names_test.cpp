/*
 * Checks the file-name helpers against tables of cases. They map a path's extension to a MIME type
 * and back through one shared media type table, split names at their last dot, name a board after
 * its file and clean a text into a file stem. Each test walks its array with SCOPED_TRACE so a
 * failure names the input. The fallbacks are fixed here: unmatched extensions give
 * application/octet-stream, unmatched types give "bin" and unusable paths give "Untitled".
 * Trimming is checked against the whole Unicode White_Space set, encoded to UTF-8 by a small local
 * encoder.
 */
#include "project/file_names.h"
#include "project/media_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

using namespace vistaloom;

// The extension is matched in ASCII case only: one non-ASCII byte in it or after it matches
// nothing. Trailing "/" is skipped to reach the last name, but ".." after "/folder.png" gives no
// extension.
TEST(MimeForPath, LooksUpTheFinalComponentsExtensionInAnyAsciiCase) {
    struct Case {
        std::string path;
        std::string mime_type;
    };
    const Case cases[] = {
        {"a.PNG", "image/png"},
        {"a.htm", "text/html"},
        {"/photos/photo.JPEG", "image/jpeg"},
        {"clip.MOV", "video/quicktime"},
        {"/scan.Tif", "image/tiff"},
        {"notes.7Z", "application/x-7z-compressed"},
        {"/a/photo.png/", "image/png"},
        {"/a/b.tar.gz", "application/octet-stream"},
        {"a", "application/octet-stream"},
        {".png", "application/octet-stream"}, // a hidden file, not an extension
        {"/a/.png", "application/octet-stream"},
        {"..png", "image/png"}, // not its only "."
        {"a.", "application/octet-stream"},
        {"/folder.png/file", "application/octet-stream"},
        {"/folder.png/..", "application/octet-stream"},
        {"a.p\xC3\xA9ng", "application/octet-stream"},
        {"a.png\xFF", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mime_for_path(c.path), c.mime_type);
    }
}

// Unlike paths, types match exactly: "IMAGE/PNG" and "image/png " with a trailing space fall back
// to "bin", while both image/jpg and image/jpeg give "jpg".
TEST(ExtensionForMime, GivesThePreferredExtensionOfAnExactMatch) {
    struct Case {
        std::string mime_type;
        std::string extension;
    };
    const Case cases[] = {
        {"image/jpg", "jpg"}, {"image/jpeg", "jpg"},      {"image/tiff", "tiff"}, {"text/html", "html"},
        {"audio/wav", "wav"}, {"IMAGE/PNG", "bin"},       {"image/JPG", "bin"},   {"image/png ", "bin"},
        {"", "bin"},          {"image/x-unknown", "bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime_type);
        EXPECT_EQ(extension_for_mime(c.mime_type), c.extension);
    }
}

// Both lookups read the one table; every type must find its way back from each of its extensions, and
// no extension may belong to two types.
TEST(MediaTypeTable, LooksUpTheSameWayInBothDirections) {
    // insert().second must hold for each one, so the 33 rows carry exactly 36 non-empty extensions
    // between them.
    ASSERT_EQ(media_type_table().size(), 33U);
    std::set<std::string_view> extensions;
    for (const MediaTypeRow& row : media_type_table()) {
        SCOPED_TRACE(row.mime_type);
        EXPECT_EQ(extension_for_mime(row.mime_type), row.preferred_extension);
        for (std::string_view extension : {row.preferred_extension, row.other_extension}) {
            if (extension.empty()) {
                continue;
            }
            // False when the extension was already seen, which catches one extension shared by two
            // rows or repeated within one row.
            EXPECT_TRUE(extensions.insert(extension).second) << extension;
            // Looked up through a full path, so the final-component rule of mime_for_path is used,
            // not a bare name.
            EXPECT_EQ(mime_for_path("/a/b." + std::string(extension)), row.mime_type);
        }
    }
    EXPECT_EQ(extensions.size(), 36U);
}

// Unlike mime_for_path, a leading dot counts: ".gitignore" yields "gitignore". The limit is in
// bytes: 12 digits pass, 13 fail, and "图片" is 6 UTF-8 bytes. Case is kept.
TEST(ExtensionFromName, TakesOneToTwelveBytesAfterTheLastDot) {
    struct Case {
        std::string name;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"report.PDF", "PDF"},
        {".gitignore", "gitignore"},
        {"a.b.c", "c"},
        {"a.123456789012", "123456789012"},
        {"archive.verylongextension", std::nullopt},
        {"a.1234567890123", std::nullopt},
        {"noext", std::nullopt},
        {"trailing.", std::nullopt},
        {"照片.图片", "图片"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extension_from_name(c.name), c.extension);
    }
}

// ".gitignore" leaves an empty stem, the counterpart of extension_from_name taking everything
// after its dot.
TEST(StripExtension, KeepsTheTextBeforeTheLastDot) {
    struct Case {
        std::string name;
        std::string stem;
    };
    const Case cases[] = {
        {"a.b.c", "a.b"}, {"noext", "noext"}, {".gitignore", ""}, {"trailing.", "trailing"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_extension(c.name), c.stem);
    }
}

// Only the last extension is dropped, yet ".hidden" keeps its dot, unlike strip_extension.
// Trailing "/" or "." reaches the folder name; empty, root, ".." or invalid UTF-8 give "Untitled".
TEST(FileStemName, NamesABoardAfterItsFile) {
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"/a/Moodboard 2.vistaloom", "Moodboard 2"},
        {"/a/b.tar.gz", "b.tar"},
        {"/a/.hidden", ".hidden"},
        {"/a/情绪板.vistaloom", "情绪板"},
        {"relative.vistaloom", "relative"},
        {"/a/board.vistaloom/", "board"},
        {"/a/board/.", "board"},
        {"/a/noext", "noext"},
        {"", "Untitled"},
        {"/", "Untitled"},
        {".", "Untitled"},
        {"/a/..", "Untitled"},
        {"/a/\xFF\xFE.vistaloom", "Untitled"},
        {"/a/ok.\xFF", "Untitled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_stem_name(c.path), c.name);
    }
}

TEST(SanitizeFileStem, ReplacesReservedCharactersAndTrimsWhiteSpace) {
    struct Case {
        std::string text;
        std::string stem;
    };
    // Each of the nine reserved characters becomes one "_", and input that is all white space
    // trims to empty.
    const Case cases[] = {
        {"  a/b:c  ", "a_b_c"},
        {"   ", ""},
        {"", ""},
        {"\"*/:<>?\\|", "_________"},
        {"a  b\tc", "a  b\tc"}, // inside, white space stays
        {"\u3000情绪板 2\u00A0", "情绪板 2"},
        {"\u200Bx\u200B", "\u200Bx\u200B"}, // zero-width space is not white space
        {"画板#1 (final)!.png", "画板#1 (final)!.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sanitize_file_stem(c.text), c.stem);
    }
}

// Every character with the Unicode White_Space property, and lookalikes that do not have it. Several of
// the multi-byte ones share lead bytes with ordinary letters (U+2000 and "‐", U+3000 and "、").
TEST(SanitizeFileStem, TrimsExactlyTheUnicodeWhiteSpaceCharacters) {
    // Twenty-five White_Space code points; the second list holds thirteen that are not, including
    // one above the Basic Multilingual Plane.
    const char32_t white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    const char32_t not_white_space[] = {0x08,   0x0E,   0x1C,   0x84,   0xA1,   0x180E, 0x200B,
                                        0x2010, 0x202E, 0x2060, 0x3001, 0xFEFF, 0x1F600};
    // The range picks the length: below 0x80 one byte, below 0x800 two, below 0x10000 three, else
    // four. For example, 0xA0 gives C2 A0 and 0x3000 gives E3 80 80.
    const auto utf8 = [](char32_t c) {
        std::string s;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    };
    for (char32_t c : white_space) {
        SCOPED_TRACE(static_cast<uint32_t>(c));
        const std::string w = utf8(c);
        // Both leading copies and the trailing one must go, while the copy between x and y stays:
        // trimming works from each end only.
        EXPECT_EQ(sanitize_file_stem(w + w + "x" + w + "y" + w), "x" + w + "y");
    }
    for (char32_t c : not_white_space) {
        SCOPED_TRACE(static_cast<uint32_t>(c));
        const std::string n = utf8(c);
        // Lookalikes stay at both ends; matching on the lead byte alone would cut 0x2010 or 0x3001
        // here.
        EXPECT_EQ(sanitize_file_stem(n + "x" + n), n + "x" + n);
    }
}
