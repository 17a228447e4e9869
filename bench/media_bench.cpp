// Media commands beside their floors, measured in turns in the same process (five rounds, medians):
//
//   media-bench FOLDER read   read_file_data_url of a 128 MiB picture against reading the file and
//                             base64-encoding it, plainly (std::string buffers) and into buffers that
//                             were given huge pages first (fresh 4 KiB pages cost more than the work)
//   media-bench FOLDER pdf    export_pdf of the ten 2400 x 1350 JPEGs FOLDER/page-01.jpg … page-10.jpg
//                             against writing the same bytes (fsync and rename, as the command does)
//
// Each prints one JSON object of figures. Commands run through the dispatcher with the body as the
// bridge hands it over, so argument parsing and large-string lifting are included.
#include "media/asset_commands.h"
#include "project/base64.h"
#include "shell/bridge/dispatcher.h"
#include "shell/commands/command_table.h"
#include "shell/bridge/request_body.h"
#include "shell/headless/scripted_services.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// Takes the vector by value so it can be sorted without touching the caller's. With five rounds it
// returns the value at index 2, the third smallest; with an even count it returns the upper of the
// two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives MiB. It is the peak over the
// whole process, so a figure also covers earlier rounds and earlier phases.
long peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Reading and encoding with no fresh-page cost: both buffers get huge pages before they are touched.
size_t read_and_encode_on_huge_pages(const std::string& path) {
    const size_t size = std::filesystem::file_size(path);
    constexpr size_t kHuge = size_t{2} << 20;
    // aligned_alloc needs a size that is a whole multiple of the alignment, so each request is
    // rounded up to 2 MiB. A 128 MiB picture is already a multiple, while its base64 text, about a
    // third larger, rounds up to the next 2 MiB.
    const auto allocate = [&](size_t bytes) {
        const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
        char* p = static_cast<char*>(std::aligned_alloc(kHuge, rounded));
        advise_huge_pages(p, rounded);
        return p;
    };
    char* bytes = allocate(size);
    char* text = allocate(base64_encoded_size(size));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t filled = 0;
    // Stops at end of file or on a failed read, so filled can fall short of size; only the filled
    // bytes are encoded below.
    while (filled < size) {
        const ssize_t n = ::read(fd, bytes + filled, size - filled);
        if (n <= 0) {
            break;
        }
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    const size_t encoded = base64_encode_into(std::string_view(bytes, filled), text);
    std::free(bytes);
    std::free(text);
    return encoded;
}

std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The string is sized from file_size before reading. A short read leaves zero bytes at the
    // tail, and the full-sized buffer is still returned.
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

// Writes to a ".part" file and renames it over the path, so the path holds either the old file or
// the whole new one. The file is fsynced before the rename and its directory after, so the rename
// itself reaches the disk too.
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

void make_random_file(const std::string& path, size_t size) {
    // A file of the right size is reused as it is, so repeated runs skip rewriting 128 MiB.
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == size) {
        return;
    }
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes every run. The loop fills only whole 8-byte words, so
    // any tail shorter than 8 bytes stays zero.
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    write_with_fsync_and_rename(path, bytes);
}

// Members are built in declaration order, so out must come first: dialogs, launcher and events are
// given it. context comes last because it refers to the members above it. Every record written is
// discarded.
struct Services {
    RecordWriter out{[](const std::string&) {}};
    FileAccessState access;
    ScriptedDialogs dialogs{out};
    RecordingLauncher launcher{out};
    RecordingEventSink events{out};
    CommandContext context{access, dialogs, launcher, events, ""};
};

int bench_read(const std::string& folder) {
    const std::string picture = folder + "/picture.png";
    // The picture is made exactly kPictureReadLimit bytes, so each round reads the largest picture
    // the constant allows.
    make_random_file(picture, kPictureReadLimit);
    Services services;
    (void)services.access.grant_folder(folder);
    const std::string body = "{\"path\":\"" + picture + "\"}";
    (void)read_file(picture); // both sides read from the page cache

    std::vector<double> commands;
    std::vector<double> floors;
    std::vector<double> huge_floors;
    size_t answer_bytes = 0;
    for (int round = 0; round < 5; ++round) {
        // run_command takes the body by move, so each round starts from a fresh copy of the same
        // text.
        RequestBody request = RequestBody::copy_of(body);
        auto start = Clock::now();
        Reply reply = run_command(*find_command("read_file_data_url"), std::move(request), services.context);
        commands.push_back(seconds_since(start));
        if (!reply) {
            std::fprintf(stderr, "read failed: %s\n", reply.error().c_str());
            return 1;
        }
        answer_bytes = reply->size();
        // Drops the answer, a string larger than the picture, before the floors are measured, so
        // they do not run beside it in memory.
        reply = Reply();

        size_t plain = 0;
        {
            // Scoped, so each measurement starts with the others' memory given back.
            start = Clock::now();
            const std::string bytes = read_file(picture);
            plain = base64_encode(bytes).size();
            floors.push_back(seconds_since(start));
        }
        start = Clock::now();
        const size_t encoded = read_and_encode_on_huge_pages(picture);
        huge_floors.push_back(seconds_since(start));
        // All three routes must agree on size: the command's answer is exactly 24 bytes longer
        // than the plain encoding, and the huge-page encoding equals the plain one. Any other size
        // stops the run, so no figure is printed for different work.
        if (plain + 24 != answer_bytes || encoded != plain) {
            std::fprintf(stderr, "unexpected answer size\n");
            return 1;
        }
    }
    std::printf("{\"mode\":\"read\",\"picture_mb\":%.1f,\"answer_mb\":%.1f,\"read_s\":%.3f,\"floor_s\":%.3f,"
                "\"huge_page_floor_s\":%.3f,\"peak_rss_mb\":%ld}\n",
                double(kPictureReadLimit) / 1048576.0, double(answer_bytes) / 1048576.0, median(commands),
                median(floors), median(huge_floors), peak_rss_mb());
    return 0;
}

int bench_pdf(const std::string& folder) {
    // The body is built once, with every page inline as a data URL, outside the timed rounds.
    std::string body = "{\"suggestedName\":\"bench\",\"artboards\":[";
    size_t jpeg_bytes = 0;
    for (int page = 1; page <= 10; ++page) {
        char name[32];
        std::snprintf(name, sizeof name, "/page-%02d.jpg", page);
        const std::string jpeg = read_file(folder + name);
        jpeg_bytes += jpeg.size();
        // A comma goes before every page but the first, keeping the JSON array valid.
        body += page > 1 ? "," : "";
        body += "{\"name\":\"p\",\"width\":1200,\"height\":675,\"pixelWidth\":2400,\"pixelHeight\":1350,"
                "\"jpegBase64\":\"data:image/jpeg;base64," +
                base64_encode(jpeg) + "\"}";
    }
    body += "]}";

    Services services;
    const std::string target = folder + "/export.pdf";
    std::vector<double> commands;
    std::vector<double> floors;
    size_t pdf_bytes = 0;
    for (int round = 0; round < 5; ++round) {
        // The scripted dialogs are given the target path before every round, since each export run
        // asks for one.
        services.dialogs.queue({target});
        RequestBody request = RequestBody::copy_of(body);
        auto start = Clock::now();
        Reply reply = run_command(*find_command("export_pdf"), std::move(request), services.context);
        commands.push_back(seconds_since(start));
        if (!reply) {
            std::fprintf(stderr, "export failed: %s\n", reply.error().c_str());
            return 1;
        }
        // The floor writes back the very bytes the export produced, so both sides write the same
        // amount.
        const std::string pdf = read_file(target);
        pdf_bytes = pdf.size();
        start = Clock::now();
        // The floor uses its own file name, so it never replaces the export's output.
        write_with_fsync_and_rename(folder + "/floor.pdf", pdf);
        floors.push_back(seconds_since(start));
    }
    std::printf("{\"mode\":\"pdf\",\"pages\":10,\"jpeg_mb\":%.2f,\"request_mb\":%.2f,\"pdf_mb\":%.2f,"
                "\"export_s\":%.4f,\"write_floor_s\":%.4f,\"peak_rss_mb\":%ld}\n",
                double(jpeg_bytes) / 1048576.0, double(body.size()) / 1048576.0,
                double(pdf_bytes) / 1048576.0, median(commands), median(floors), peak_rss_mb());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Returns 2 both for a wrong argument count and for an unknown mode, and does so without
    // running anything.
    if (argc != 3) {
        std::fprintf(stderr, "usage: media-bench FOLDER read|pdf\n");
        return 2;
    }
    const std::string mode = argv[2];
    if (mode == "read") {
        return bench_read(argv[1]);
    }
    if (mode == "pdf") {
        return bench_pdf(argv[1]);
    }
    return 2;
}
