// The asset file commands through the real headless runner: real files, scripted dialogs and a
// recording launcher.
#include "media/asset_commands.h"
#include "shell/access/file_access_state.h"
#include "tests/media/media_runner.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace vistaloom;
using namespace vistaloom::testing;
namespace fs = std::filesystem;

namespace {

// The answer open_asset_path and copy_asset_file give for a path that does not exist, before any
// launch line or dialog is shown.
const char* kFileGone = "文件不存在或已移动";
// The answer save_asset_file and open_asset_externally give for a data URL that has no base64
// marker or does not decode.
const char* kUnreadable = "无法解析文件内容";

// A file of `size` bytes that is mostly a hole, with marks at both ends so the answer's content can be
// checked, not only its length.
void sparse_file(const std::string& path, uint64_t size) {
    // ftruncate sets the length without writing the bytes in between, so even a file at
    // kPictureReadLimit costs only the two four-byte marks; the tail mark goes at size - 4, so
    // size must be at least 8 for the marks to stay apart.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    EXPECT_EQ(::pwrite(fd, "HEAD", 4, 0), 4);
    EXPECT_EQ(::pwrite(fd, "TAIL", 4, static_cast<off_t>(size - 4)), 4);
    ::close(fd);
}

// Whether `answer` is the runner's line for the data URL of such a file, checked piece by piece: the
// head and tail quanta are encoded here, everything between them must encode zeros ("A").
void expect_sparse_answer(const std::string& answer, const std::string& mime_type, uint64_t size) {
    // The raw line starts with {"ok":"data:<type>;base64, and ends with the two characters " and
    // }, which is why the length check below adds 2 after the encoded payload.
    const std::string prefix = "{\"ok\":\"data:" + mime_type + ";base64,";
    // HEAD plus two zero bytes fill two whole 3-byte quanta, so these 8 characters are exactly
    // what the file's first 6 bytes encode to.
    const std::string head = base64_encode(std::string("HEAD\0\0", 6));
    // Worked for size 30: 30 / 3 = 10, minus 2 is 8, times 3 is 24, so the tail is bytes 24 to 29
    // (two zeros then TAIL) and bytes 6 to 23, all zero, must encode to 24 'A's. Starting on a
    // multiple of 3 keeps the tail's quanta aligned with the file's, and the tail is size % 3 + 6
    // bytes long, so it always holds the last partial quantum with its padding.
    const uint64_t tail_start = (size / 3 - 2) * 3; // a whole number of quanta before the tail
    std::string tail_bytes(size - tail_start, '\0');
    tail_bytes.replace(tail_bytes.size() - 4, 4, "TAIL");
    const std::string tail = base64_encode(tail_bytes) + "\"}";
    // The piecewise comparisons below only mean something once the total length matches, so a
    // wrong length stops the check here.
    ASSERT_EQ(answer.size(), prefix.size() + base64_encoded_size(size) + 2);
    EXPECT_EQ(answer.compare(0, prefix.size(), prefix), 0);
    EXPECT_EQ(answer.compare(prefix.size(), head.size(), head), 0);
    EXPECT_EQ(answer.compare(answer.size() - tail.size(), tail.size(), tail), 0);
    const size_t middle = prefix.size() + head.size();
    // Between the head and tail encodings only zero bytes remain, and every 3 zero bytes encode to
    // four 'A's.
    EXPECT_TRUE(std::all_of(answer.begin() + static_cast<std::ptrdiff_t>(middle),
                            answer.end() - static_cast<std::ptrdiff_t>(tail.size()),
                            [](char c) { return c == 'A'; }));
}

/// A runner line for a command whose last argument is a long string, built without a JSON tree.
std::string command_line(const std::string& name, const std::string& first_args, const std::string& key,
                         const std::string& long_value) {
    // The value is pasted in unescaped, so it must hold no quote, backslash or control character;
    // the callers here pass only base64, '!' or 'x' runs.
    return "{\"command\":\"" + name + "\",\"args\":{" + first_args + ",\"" + key + "\":\"" + long_value +
           "\"}}";
}

// Members are initialised in declaration order: dir must exist before runtime is made inside it,
// and vars points the runner's XDG_RUNTIME_DIR at that folder, where open_asset_externally puts
// its copies.
struct Env {
    TempDir dir;
    std::string runtime = dir.mkdir("runtime");
    std::vector<std::string> vars = {"XDG_RUNTIME_DIR=" + runtime};
};

} // namespace

TEST(ReadFileDataUrl, PicturesUpToTheLimitAreReadWhole) {
    Env env;
    const std::string folder = env.dir.mkdir("pics");
    const std::string exact = folder + "/exact.png";
    // exact sits exactly at kPictureReadLimit; over.PNG is one byte above it, and big.txt is above
    // it and not a picture, which shows which of the two checks runs first.
    sparse_file(exact, kPictureReadLimit);
    sparse_file(folder + "/over.PNG", kPictureReadLimit + 1);
    sparse_file(folder + "/big.txt", kPictureReadLimit + 1);
    env.dir.write("pics/note.txt", "text");
    env.dir.write("pics/small.jpeg", "jpeg bytes");
    env.dir.mkdir("pics/folder.png");
    ::mkfifo((folder + "/pipe.gif").c_str(), 0644);

    // run_raw keeps each answer as raw text, which the byte-exact check of the large answer needs;
    // the grant also answers a line, so lines hold one entry per input.
    const std::vector<std::string> lines =
        run_raw({command("read_file_data_url", {{"path", exact}}).dump(),
                 ordered_json({{"grant_folder", folder}}).dump(),
                 command("read_file_data_url", {{"path", exact}}).dump(),
                 command("read_file_data_url", {{"path", folder + "/over.PNG"}}).dump(),
                 command("read_file_data_url", {{"path", folder + "/big.txt"}}).dump(),
                 command("read_file_data_url", {{"path", folder + "/note.txt"}}).dump(),
                 command("read_file_data_url", {{"path", folder + "/small.jpeg"}}).dump(),
                 command("read_file_data_url", {{"path", folder + "/missing.png"}}).dump(),
                 command("read_file_data_url", {{"path", folder + "/folder.png"}}).dump(),
                 command("read_file_data_url", {{"path", folder + "/pipe.gif"}}).dump()},
                env.vars);
    ASSERT_EQ(lines.size(), 10u);
    // This read comes before the folder grant and is refused although the file exists.
    EXPECT_EQ(ordered_json::parse(lines[0]), error(kFileRefusal));
    // The big answer is compared as text: exactly the data URL of the file, nothing around it.
    expect_sparse_answer(lines[2], "image/png", kPictureReadLimit);
    const std::vector<ordered_json> expected = {
        error("图片超过 128 MB 上限"),
        error("图片超过 128 MB 上限"), // the size is tested before the kind
        error("只允许读取图片内容"),
        ok(data_url("image/jpeg", "jpeg bytes")),
        error("读取文件失败: No such file or directory"),
        error("Is a directory"),
        error("读取文件失败: 不是普通文件"),
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ordered_json::parse(lines[3 + i]), expected[i]);
    }
}

// Registering or describing a path the page names grants nothing: only what the user handed over (a
// drop on the window, here the runner's grant) is read.
TEST(ReadFileDataUrl, NeedsAGrantThatOnlyTheUserGives) {
    Env env;
    const std::string a = env.dir.write("a.png", "A");
    const std::string b = env.dir.write("b.gif", "B");
    // By index: 0 to 2 are refusals before any grant, 3 is the grant's acknowledgement, 4 and 5
    // succeed once a is granted, and 6 and 7 show that describing b neither lists it nor makes it
    // readable.
    const auto out = run(
        {
            command("read_file_data_url", {{"path", a}}),
            command("register_asset_path", {{"path", a}}),
            command("read_file_data_url", {{"path", a}}),
            {{"grant_file", a}},
            command("register_asset_path", {{"path", a}}),
            command("read_file_data_url", {{"path", a}}),
            command("describe_import_paths", {{"paths", {b}}}),
            command("read_file_data_url", {{"path", b}}),
        },
        env.vars);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], error(kFileRefusal));
    EXPECT_EQ(out[1], error(kFileRefusal));
    EXPECT_EQ(out[2], error(kFileRefusal));
    EXPECT_EQ(out[4], ok(nullptr));
    EXPECT_EQ(out[5], ok(data_url("image/png", "A")));
    // b was never granted, so describe_import_paths leaves it out and answers an empty list.
    EXPECT_EQ(out[6], ok(ordered_json::array()));
    EXPECT_EQ(out[7], error(kFileRefusal));
}

TEST(DescribeImportPaths, DescribesOnlyFilesInTheOrderGiven) {
    Env env;
    const std::string photo = env.dir.write("in/Photo.JPG", std::string(2048, 'p'));
    const std::string notes = env.dir.write("in/notes", "abc");
    const std::string clip = env.dir.write("in/片段.mov", "12345");
    // A link named .png that points at the extensionless notes file.
    const std::string link = env.dir / "in/link.png";
    fs::create_symlink(notes, link);
    // The grant covers the in folder; the folder itself, the missing file outside it and the clip
    // path with a trailing slash are dropped, and the four survivors keep the order they were
    // given in.
    const auto out =
        run({{{"grant_folder", env.dir / "in"}},
             command("describe_import_paths", {{"paths",
                                                {env.dir / "in", clip, env.dir / "missing.png", photo, notes,
                                                 link, env.dir / "in/片段.mov/"}}}),
             command("read_file_data_url", {{"path", link}})},
            env.vars);
    ASSERT_EQ(out.size(), 3u);
    const auto entry = [](const std::string& path, const std::string& name, const std::string& mime, int size,
                          bool image) {
        return ordered_json(
            {{"path", path}, {"name", name}, {"mime_type", mime}, {"size", size}, {"is_image", image}});
    };
    // Photo.JPG maps to image/jpeg despite its upper case, notes has no extension and gets
    // application/octet-stream, and the link reports its target's 3 bytes with the type its own
    // name gives.
    EXPECT_EQ(out[1], ok({entry(clip, "片段.mov", "video/quicktime", 5, false),
                          entry(photo, "Photo.JPG", "image/jpeg", 2048, true),
                          entry(notes, "notes", "application/octet-stream", 3, false),
                          entry(link, "link.png", "image/png", 3, true)}));
    // The link is read by the name it was given.
    EXPECT_EQ(out[2], ok(data_url("image/png", "abc")));
}

TEST(OpenAssetPath, OpensOnlyHandedOverFilesThroughTheLauncher) {
    Env env;
    const std::string file = env.dir.write("card.png", "x");
    // A successful open adds a recorded launch line before its answer, so six inputs give eight
    // lines: 0 refused, 1 grant ack, 2 missing, 3 and 4 launch and null, 5 the launch_fails ack, 6
    // and 7 the attempted launch and its error.
    const auto out = run(
        {
            command("open_asset_path", {{"path", file}}),
            {{"grant_folder", env.dir.path()}},
            command("open_asset_path", {{"path", env.dir / "gone.pdf"}}),
            command("open_asset_path", {{"path", file}}),
            {{"launch_fails", "没有关联的应用"}},
            command("open_asset_path", {{"path", file}}),
        },
        env.vars);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], error(kFileRefusal)) << "no launch for a file never handed over";
    EXPECT_EQ(out[2], error(kFileGone)) << "no launch for a missing file";
    EXPECT_EQ(out[3], ordered_json({{"launch", {{"action", "open"}, {"path", file}}}}));
    EXPECT_EQ(out[4], ok(nullptr));
    // The launcher's message is appended after the command's own prefix.
    EXPECT_EQ(out[7], error("无法打开文件: 没有关联的应用"));
}

TEST(CopyAssetFile, ProposesACleanedName) {
    Env env;
    // The colon in the source's name is among the replaced characters, so the fallback cases
    // propose a_b.png.
    const std::string odd = env.dir.write("a:b.png", "x");
    struct Case {
        const char* name;
        ordered_json args;
        std::string proposed;
    };
    // An all-space or absent suggestion counts as none, but a suggestion with other characters
    // keeps its outer spaces; a source path ending in '..' has no file name, so a fixed default is
    // proposed.
    const Case cases[] = {
        {"blank suggestion falls back to the source's name",
         {{"path", odd}, {"suggestedName", "   "}},
         "a_b.png"},
        {"no suggestion", {{"path", odd}}, "a_b.png"},
        {"null suggestion", {{"path", odd}, {"suggestedName", nullptr}}, "a_b.png"},
        {"slash in the suggestion", {{"path", odd}, {"suggestedName", "x/y"}}, "x_y"},
        {"all nine characters, untrimmed",
         {{"path", odd}, {"suggestedName", " \"*/:<>?\\| 报告 "}},
         " _________ 报告 "},
        {"a source with no name of its own", {{"path", env.dir.path().string() + "/.."}}, "VistaLoom File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ordered_json args = c.args;
        // startFolders turns into the dialog's start_folder.
        args["startFolders"] = {env.dir.path().string()};
        // Only the source is granted and no dialog answer is scripted, so the dialog is cancelled;
        // the three lines are the grant ack, the dialog request and the null answer.
        const auto out = run({{{"grant_file", c.args["path"]}}, command("copy_asset_file", args)}, env.vars);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[1], ordered_json({{"dialog",
                                         {{"kind", "save"},
                                          {"title", "保存 VistaLoom 素材"},
                                          {"filters", ordered_json::array()},
                                          {"proposed_name", c.proposed},
                                          {"start_folder", env.dir.path().string()}}}}));
        EXPECT_EQ(out[2], ok(nullptr)) << "a cancelled dialog answers null";
    }
}

TEST(CopyAssetFile, CopiesReplacesAndLeavesTheSourceIntact) {
    Env env;
    // Source mode 0640 differs from the 0600 of existing, so the mode check later shows the
    // replaced file kept its own mode instead of taking the source's.
    const std::string source = env.dir.write("src/photo.png", "picture bytes");
    ::chmod(source.c_str(), 0640);
    const std::string fresh = env.dir / "out/copy.png";
    const std::string existing = env.dir.write("out/old.png", "an older, longer file that is replaced");
    ::chmod(existing.c_str(), 0600);
    const std::string link = env.dir / "out/link-to-source.png";
    env.dir.mkdir("out");
    fs::create_symlink(source, link);
    // The four scripted answers go to the four copies in order: a new path, an existing file, the
    // source itself and a link to the source; copying onto the source or its link must leave the
    // bytes and the link in place.
    const auto out = run(
        {
            {{"grant_folder", env.dir / "src"}},
            {{"dialog_answers", {fresh, existing, source, link}}},
            command("copy_asset_file", {{"path", source}}),
            command("copy_asset_file", {{"path", source}}),
            command("copy_asset_file", {{"path", source}}),
            command("copy_asset_file", {{"path", source}}),
            command("copy_asset_file", {{"path", env.dir / "src/gone.png"}}),
            command("read_file_data_url", {{"path", fresh}}),
        },
        env.vars);
    // Each copy gives a dialog line then an answer, so answers sit at odd indices 3 to 9; the
    // missing source shows no dialog and uses no scripted answer.
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[3], ok(fresh));
    EXPECT_EQ(out[5], ok(existing));
    EXPECT_EQ(out[7], ok(source));
    EXPECT_EQ(out[9], ok(link));
    EXPECT_EQ(out[10], error(kFileGone)) << "no dialog for a missing source";
    // fresh lies outside the granted src folder, so this read succeeding shows the copy granted
    // its destination.
    EXPECT_EQ(out[11], ok(data_url("image/png", "picture bytes"))) << "the destination is granted";

    EXPECT_EQ(read_file(fresh), "picture bytes");
    EXPECT_EQ(read_file(existing), "picture bytes");
    EXPECT_EQ(read_file(source), "picture bytes");
    EXPECT_EQ(mode_of(existing), 0600u) << "a replaced file keeps its permissions";
    EXPECT_TRUE(fs::is_symlink(link));
    // No leftover file ending in .part may remain beside the destinations.
    for (const auto& entry : fs::directory_iterator(env.dir / "out")) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
    }
}

TEST(CopyAssetFile, FailuresAreTheSystemText) {
    Env env;
    const std::string source = env.dir.write("a.png", "x");
    const std::string folder = env.dir.mkdir("folder");
    // Three failures: a destination whose parent folder does not exist, a destination that is a
    // directory, and a source that is a directory; each answer is the bare system text with no
    // prefix.
    const auto out = run(
        {
            {{"grant_folder", env.dir.path()}},
            {{"dialog_answers", {env.dir / "no/such/folder/a.png", folder}}},
            command("copy_asset_file", {{"path", source}}),
            command("copy_asset_file", {{"path", source}}),
            {{"dialog_answers", {env.dir / "b.png"}}},
            command("copy_asset_file", {{"path", folder}}),
        },
        env.vars);
    // Nine lines: two acks, two dialog and answer pairs, the second answers ack, then a dialog and
    // answer for the folder source, so that dialog is shown before the source is found to be a
    // directory.
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[3], error("No such file or directory"));
    EXPECT_EQ(out[5], error("Is a directory"));
    EXPECT_EQ(out[8], error("Is a directory"));
    // Copying a folder creates nothing at the chosen path.
    EXPECT_FALSE(fs::exists(env.dir / "b.png"));
}

TEST(SaveAssetFile, LengthLimitComesBeforeDecoding) {
    Env env;
    const std::string too_large = "文件超过 32 MB 上限，暂不通过应用另存";
    // Not base64 at all: only a length test made before decoding can answer the limit's text.
    const std::string header = "data:application/octet-stream;base64,";
    // The assert below fixes kDataUrlLengthLimit at 44,743,338, since this string is that limit
    // plus one character long.
    const std::string over = header + std::string(kDataUrlLengthLimit + 1 - header.size(), '!');
    ASSERT_EQ(over.size(), 44'743'339u);
    // Both limits exactly: 32 MiB of content behind a media type long enough to make the data URL
    // exactly as long as allowed.
    const std::string content(kInlineAssetLimit, 'z');
    // 32 MiB is 33,554,432 bytes, which encode to 11,184,811 quanta or 44,739,244 characters,
    // leaving 4,094 characters of the length limit for the header.
    const std::string payload = base64_encode(content);
    // 'data:application/' and ';base64,' take 25 of those 4,094, so 4,069 'x' characters pad the
    // media type to reach the limit exactly.
    const std::string exact = "data:application/" +
                              std::string(kDataUrlLengthLimit - payload.size() - 25, 'x') + ";base64," +
                              payload;
    ASSERT_EQ(exact.size(), kDataUrlLengthLimit);
    const std::string target = env.dir / "saved.bin";
    // The second save carries 33,554,433 bytes, exactly 11,184,811 quanta, so with its
    // 37-character header the URL is 44,739,281 long: under the length limit, and caught only by
    // the content limit.
    const auto lines = run_raw(
        {
            command_line("save_asset_file", R"("name":"a")", "dataUrl", over),
            command_line("save_asset_file", R"("name":"a")", "dataUrl",
                         "data:application/octet-stream;base64," + base64_encode(content + "z")),
            command("save_asset_file", {{"name", "a"}, {"dataUrl", "data:text/plain,abc"}}).dump(),
            command("save_asset_file", {{"name", "a"}, {"dataUrl", "data:text/plain;base64,Zh=="}}).dump(),
            ordered_json({{"dialog_answers", {target}}}).dump(),
            command_line("save_asset_file", R"("name":"big.bin")", "dataUrl", exact),
        },
        env.vars);
    std::vector<ordered_json> out;
    for (const std::string& line : lines) {
        out.push_back(ordered_json::parse(line));
    }
    // Seven lines: four refusals with no dialog, the answers ack, then the dialog and answer for
    // the exact-limit save.
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], error(too_large));
    EXPECT_EQ(out[1], error(too_large)) << "one byte over the content limit";
    EXPECT_EQ(out[2], error(kUnreadable));
    EXPECT_EQ(out[3], error(kUnreadable));
    EXPECT_EQ(out[5]["dialog"]["proposed_name"], "big.bin");
    EXPECT_EQ(out[6], ok(target));
    // EXPECT_TRUE rather than EXPECT_EQ: a failed EXPECT_TRUE does not print its operands, which
    // here are 32 MiB each.
    EXPECT_TRUE(read_file(target) == content);
}

TEST(SaveAssetFile, WritesTheChosenFileAndGrantsIt) {
    Env env;
    const std::string target = env.dir.write("keep/冬.png", "an older file");
    // The null answer cancels the first save; the second takes target, an existing file in a
    // folder that was never granted.
    const auto out = run(
        {
            {{"dialog_answers", {nullptr, target}}},
            command("save_asset_file", {{"name", "a/b:c"}, {"dataUrl", data_url("image/png", "new")}}),
            command("save_asset_file", {{"name", ""}, {"dataUrl", data_url("image/png", "new")}}),
            command("read_file_data_url", {{"path", target}}),
        },
        env.vars);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[1]["dialog"]["proposed_name"], "a_b_c");
    EXPECT_EQ(out[1]["dialog"]["title"], "保存 VistaLoom 素材");
    EXPECT_EQ(out[2], ok(nullptr));
    // An empty name is proposed as empty, with no fallback name of the kind copy_asset_file uses.
    EXPECT_EQ(out[3]["dialog"]["proposed_name"], "");
    EXPECT_EQ(out[4], ok(target));
    // target had no grant before the save, so this read shows the written file is granted.
    EXPECT_EQ(out[5], ok(data_url("image/png", "new")));
    EXPECT_EQ(read_file(target), "new");
}

TEST(OpenAssetExternally, WritesAPrivateCopyAndOpensIt) {
    Env env;
    // Copies go into vistaloom-open under the runtime folder Env sets.
    const std::string folder = env.runtime + "/vistaloom-open";
    struct Case {
        const char* name;
        std::string mime;
        std::string file;
    };
    // Name and media type decide the file name: a bare name takes the type's extension, a long
    // extension is replaced by it, an unknown type gives .bin, and a short extension stays in its
    // own case, as in a_b.PNG and .hidden.
    const Case cases[] = {
        {"report", "application/pdf", "report.pdf"},
        {"notes.verylongextension", "application/pdf", "notes.pdf"},
        {"photo", "image/jpg", "photo.jpg"},
        {"a:b.PNG", "image/png", "a_b.PNG"},
        {"x", "application/x-unknown", "x.bin"},
        {".hidden", "text/plain", ".hidden"}, // the name is all extension: an empty stem
    };
    std::vector<ordered_json> input;
    for (const Case& c : cases) {
        input.push_back(
            command("open_asset_externally", {{"name", c.name}, {"dataUrl", data_url(c.mime, c.name)}}));
    }
    // A second report with other content goes to the same report.pdf.
    input.push_back(command("open_asset_externally",
                            {{"name", "report"}, {"dataUrl", data_url("application/pdf", "later")}}));
    input.push_back({{"launch_fails", "No application is registered"}});
    input.push_back(
        command("open_asset_externally", {{"name", "z"}, {"dataUrl", data_url("image/png", "z")}}));
    const auto out = run(input, env.vars);
    // Two lines per case, two for the second report, one ack for launch_fails, and the failed
    // open's launch line and error.
    ASSERT_EQ(out.size(), 2 * std::size(cases) + 5);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string file = folder + "/" + cases[i].file;
        EXPECT_EQ(out[2 * i], ordered_json({{"launch", {{"action", "open"}, {"path", file}}}}));
        EXPECT_EQ(out[2 * i + 1], ok(nullptr));
        // report.pdf was overwritten by the later command, which is checked below.
        if (std::string(cases[i].name) != "report") {
            EXPECT_EQ(read_file(file), cases[i].name);
        }
    }
    EXPECT_EQ(read_file(folder + "/report.pdf"), "later") << "the later copy wins";
    EXPECT_EQ(out.back(), error("无法打开文件: No application is registered"));
    EXPECT_EQ(mode_of(folder), 0700u);
}

// Four refusals, each with its own text and no launch line: a URL one character over the length
// limit, content one byte over the content limit, invalid base64, and a string that is no data
// URL.
TEST(OpenAssetExternally, LimitsAndBadContent) {
    Env env;
    const std::string header = "data:application/pdf;base64,";
    const auto lines = run_raw(
        {
            command_line("open_asset_externally", R"("name":"a")", "dataUrl",
                         header + std::string(kDataUrlLengthLimit + 1 - header.size(), 'A')),
            command_line("open_asset_externally", R"("name":"a")", "dataUrl",
                         data_url("application/pdf", std::string(kInlineAssetLimit + 1, 'q'))),
            command("open_asset_externally", {{"name", "a"}, {"dataUrl", "data:application/pdf;base64,@@@@"}})
                .dump(),
            command("open_asset_externally", {{"name", "a"}, {"dataUrl", "not a data url"}}).dump(),
        },
        env.vars);
    std::vector<ordered_json> out;
    for (const std::string& line : lines) {
        out.push_back(ordered_json::parse(line));
    }
    EXPECT_EQ(out, (std::vector<ordered_json>{error("文件超过 32 MB 上限，暂不直接打开"),
                                              error("文件超过 32 MB 上限，无法临时打开"), error(kUnreadable),
                                              error(kUnreadable)}));
    EXPECT_FALSE(fs::exists(env.runtime + "/vistaloom-open")) << "nothing was written";
}

TEST(OpenAssetExternally, RefusesAPlantedLinkAndUsesTheSharedFolderOnlyUnderTheUsersId) {
    Env env;
    const std::string elsewhere = env.dir.mkdir("elsewhere");
    // Before the first run, vistaloom-open in the runtime folder is already a link to another
    // folder.
    fs::create_symlink(elsewhere, env.runtime + "/vistaloom-open");
    const std::string shared = env.dir.mkdir("tmp");
    const ordered_json open =
        command("open_asset_externally", {{"name", "n.txt"}, {"dataUrl", data_url("text/plain", "n")}});
    // The only line is the refusal: no launch is recorded and nothing reaches the link's target.
    const auto planted = run({open}, env.vars);
    EXPECT_EQ(planted, (std::vector<ordered_json>{
                           error("临时文件夹是符号链接，已拒绝使用: " + env.runtime + "/vistaloom-open")}));
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // This run's environment list is the minus entry for XDG_RUNTIME_DIR plus TMPDIR, and the
    // folder is then made under TMPDIR with the effective user id appended.
    const auto without_runtime = run({open}, {"-XDG_RUNTIME_DIR", "TMPDIR=" + shared});
    const std::string folder = shared + "/vistaloom-open-" + std::to_string(::geteuid());
    ASSERT_EQ(without_runtime.size(), 2u);
    EXPECT_EQ(without_runtime[0]["launch"]["path"], folder + "/n.txt");
    EXPECT_EQ(mode_of(folder), 0700u);
}
