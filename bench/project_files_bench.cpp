// SAVE, re-save and OPEN of a board carrying 300 MB of pictures, each beside its floor measured in the
// same process: writing the same container bytes with fsync and rename, and reading the file, checking
// its CRCs and base64-encoding its assets.
//
//   project-files-bench FOLDER big|many            save a new board (3 x 100 MB or 300 x 1 MB)
//   project-files-bench FOLDER resave|open big|many  then re-save it without new content, or open it
//   project-files-bench FOLDER checks big|many       what a save's safety costs: writing that board's
//                                                   bytes with the room reserved and the file read back
//                                                   against the same write without either
// Each prints one JSON object of figures.
#include "base/posix_file.h"
#include "project/base64.h"
#include "project/container.h"
#include "project/zip_writer.h"
#include "shell/bridge/dispatcher.h"
#include "shell/commands/command_table.h"
#include "shell/headless/scripted_services.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

using namespace vistaloom;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string random_bytes(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    std::mt19937_64 random(seed);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    return bytes;
}

// The request body the page would send: a board whose pictures all travel inline (or, for a re-save,
// whose pictures are already in the file).
std::string snapshot_request(const std::string& path, size_t count, size_t size, bool inline_content) {
    std::string body = "{\"path\":\"" + path +
                       "\",\"snapshot\":{\"format\":\"com.vistaloom.board\",\"name\":\"bench\","
                       "\"nodes\":[],\"artboards\":[],\"assets\":{";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            body += ',';
        }
        body += "\"asset_" + std::to_string(i) + "\":{\"id\":\"asset_" + std::to_string(i) +
                "\",\"mimeType\":\"image/jpeg\",\"name\":\"p" + std::to_string(i) + ".jpg\"";
        if (inline_content) {
            const std::string bytes = random_bytes(size, i + 1);
            body += ",\"dataUrl\":\"data:image/jpeg;base64,";
            const size_t at = body.size();
            body.resize(at + base64_encoded_size(bytes.size()));
            base64_encode_into(bytes, body.data() + at);
            body += '"';
        }
        body += '}';
    }
    body += "}}}";
    return body;
}

void write_with_fsync_and_rename(const std::string& path, std::string_view bytes) {
    const std::string part = path + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            std::perror("write");
            std::exit(1);
        }
        written += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(part.c_str(), path.c_str());
    const int dir = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
}

std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes(std::filesystem::file_size(path), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n <= 0) {
            break;
        }
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// The floor of opening: read the file, let the ZIP reader check every entry's CRC, encode the assets.
size_t open_floor(const std::string& path) {
    const std::string bytes = read_file(path);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    size_t encoded = 0;
    std::string buffer;
    std::string text;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        buffer.resize(stat.size);
        zip_fread(file, buffer.data(), stat.size);
        char probe;
        zip_fread(file, &probe, 1); // the CRC is checked when the read reaches the end
        zip_fclose(file);
        text.resize(base64_encoded_size(buffer.size()));
        base64_encode_into(buffer, text.data());
        encoded += text.size();
    }
    zip_close(archive);
    return encoded;
}

long peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: project-files-bench FOLDER big|many|resave|open|checks\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string mode = argv[2];
    // resave and open work on the board the last big or many run left: name its layout third.
    const bool many = mode == "many" || (argc > 3 && std::string(argv[3]) == "many");
    const size_t count = many ? 300 : 3;
    const size_t size = many ? (size_t{1} << 20) : size_t{100} << 20;
    const std::string board = folder + "/bench.vistaloom";

    RecordWriter out([](const std::string&) {});
    FileAccessState access;
    ScriptedDialogs dialogs(out);
    RecordingLauncher launcher(out);
    RecordingEventSink events(out);
    CommandContext context{access, dialogs, launcher, events, ""};
    (void)access.grant_folder(folder);

    if (mode == "big" || mode == "many") {
        std::filesystem::remove(board);
        // The body as the bridge hands it over: one buffer, read once.
        RequestBody request = RequestBody::copy_of(snapshot_request(board, count, size, true));
        const size_t request_bytes = request.size();
        const long rss_before = peak_rss_mb();
        auto start = Clock::now();
        Reply reply = run_command(*find_command("save_project_to_path"), std::move(request), context);
        const double save = seconds_since(start);
        if (!reply) {
            std::fprintf(stderr, "save failed: %s\n", reply.error().c_str());
            return 1;
        }
        const long rss_after = peak_rss_mb();
        const std::string container = read_file(board);
        start = Clock::now();
        write_with_fsync_and_rename(folder + "/floor.vistaloom", container);
        const double floor = seconds_since(start);
        std::printf("{\"mode\":\"%s\",\"request_mb\":%.1f,\"largest_asset_mb\":%.1f,\"save_s\":%.3f,"
                    "\"write_floor_s\":%.3f,\"peak_rss_mb\":%ld,\"rss_before_save_mb\":%ld}\n",
                    mode.c_str(), double(request_bytes) / 1048576.0, double(size) / 1048576.0, save, floor,
                    rss_after, rss_before);
        return 0;
    }
    if (mode == "resave") {
        // fsync times on this disk vary several-fold from one run to the next, so re-save and its floor
        // are measured in turns, five times, and the medians compared.
        const std::string snapshot = snapshot_request(board, count, size, false);
        std::vector<double> resaves;
        std::vector<double> floors;
        for (int round = 0; round < 5; ++round) {
            RequestBody request = RequestBody::copy_of(snapshot);
            auto start = Clock::now();
            Reply reply = run_command(*find_command("save_project_to_path"), std::move(request), context);
            resaves.push_back(seconds_since(start));
            if (!reply) {
                std::fprintf(stderr, "re-save failed: %s\n", reply.error().c_str());
                return 1;
            }
            const std::string container = read_file(board);
            start = Clock::now();
            write_with_fsync_and_rename(folder + "/floor.vistaloom", container);
            floors.push_back(seconds_since(start));
        }
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::printf("{\"mode\":\"resave\",\"resave_s\":%.3f,\"write_floor_s\":%.3f}\n", median(resaves),
                    median(floors));
        return 0;
    }
    if (mode == "checks") {
        // The write every save makes (a temporary file, fsync, rename), alternately with and without
        // reserving its room and reading it back before the rename, on the same bytes; and the re-save
        // of the same board through the command, whose time the difference is put against.
        const std::string container = read_file(board);
        const std::string target = folder + "/checks.vistaloom";
        const FileFill fill = [&container](int fd) -> std::expected<void, std::string> {
            if (auto written = write_all(fd, container); !written) {
                return system_failure(written.error());
            }
            return {};
        };
        ReplaceRules plain;
        ReplaceRules checked;
        checked.size = container.size();
        checked.verify = check_board_file;
        const std::string snapshot = snapshot_request(board, count, size, false);
        std::vector<double> with_checks;
        std::vector<double> without;
        std::vector<double> resaves;
        for (int round = 0; round < 7; ++round) {
            for (const bool check : {round % 2 == 0, round % 2 != 0}) {
                const auto start = Clock::now();
                if (auto written = replace_file(target, fill, check ? checked : plain); !written) {
                    std::fprintf(stderr, "write failed: %s\n", written.error().c_str());
                    return 1;
                }
                (check ? with_checks : without).push_back(seconds_since(start));
            }
            RequestBody request = RequestBody::copy_of(snapshot);
            const auto start = Clock::now();
            Reply reply = run_command(*find_command("save_project_to_path"), std::move(request), context);
            resaves.push_back(seconds_since(start));
            if (!reply) {
                std::fprintf(stderr, "re-save failed: %s\n", reply.error().c_str());
                return 1;
            }
        }
        std::filesystem::remove(target);
        // The two checks on their own, free of the disk's fsync times, which vary several-fold from one
        // write to the next here: reading the board back, and reserving its room in a new unnamed file.
        std::vector<double> read_backs;
        std::vector<double> reserves;
        for (int round = 0; round < 7; ++round) {
            const OwnedFd fd(::open(board.c_str(), O_RDONLY | O_CLOEXEC));
            auto start = Clock::now();
            // Each re-save above wrote the board anew (its time stamp may change its length).
            const auto length = static_cast<uint64_t>(std::filesystem::file_size(board));
            if (auto read_back = check_board_file(fd.get(), length); !read_back) {
                std::fprintf(stderr, "read-back failed: %s\n", read_back.error().c_str());
                return 1;
            }
            read_backs.push_back(seconds_since(start));
            const OwnedFd spare(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
            start = Clock::now();
            if (::fallocate(spare.get(), 0, 0, static_cast<off_t>(container.size())) != 0) {
                std::perror("fallocate");
            }
            reserves.push_back(seconds_since(start));
        }
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::printf("{\"mode\":\"checks\",\"board_mb\":%.1f,\"write_checked_s\":%.3f,\"write_plain_s\":%.3f,"
                    "\"resave_s\":%.3f,\"read_back_s\":%.4f,\"reserve_s\":%.4f}\n",
                    double(container.size()) / 1048576.0, median(with_checks), median(without),
                    median(resaves), median(read_backs), median(reserves));
        return 0;
    }
    if (mode == "open") {
        const std::string request = "{\"path\":\"" + board + "\"}";
        auto start = Clock::now();
        Reply reply = run_command(*find_command("open_project_at_path"), request, context);
        const double open = seconds_since(start);
        if (!reply) {
            std::fprintf(stderr, "open failed: %s\n", reply.error().c_str());
            return 1;
        }
        const size_t answer = reply->size();
        reply = Reply();
        start = Clock::now();
        const size_t encoded = open_floor(board);
        const double floor = seconds_since(start);
        std::printf(
            "{\"mode\":\"open\",\"open_s\":%.3f,\"open_floor_s\":%.3f,\"answer_mb\":%.1f,\"encoded_mb\":%.1f,"
            "\"peak_rss_mb\":%ld}\n",
            open, floor, double(answer) / 1048576.0, double(encoded) / 1048576.0, peak_rss_mb());
        return 0;
    }
    return 2;
}
