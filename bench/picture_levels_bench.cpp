// What a level costs the shell: reduce_picture (libjpeg-turbo at a DCT scale, area averaging, EXIF
// orientation, JPEG at quality 90) on a 4000 × 3000 photo, beside gdk-pixbuf's loader asked for the same
// size (which also makes libjpeg scale) and its own JPEG writer, in the same run.
//   build/bench/picture-levels-bench [photo.jpg]
// Without a photo, one is made with ImageMagick.
#include "shell/pictures/picture_levels.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace vistaloom;

namespace {

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    work(); // warm-up
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// gdk-pixbuf's own route: its loader at the asked size, then its JPEG writer.
size_t pixbuf_level(const std::string& photo, int longest_side) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(photo.data(), static_cast<gssize>(photo.size()), nullptr);
    GdkPixbuf* loaded =
        gdk_pixbuf_new_from_stream_at_scale(stream, longest_side, longest_side, TRUE, nullptr, nullptr);
    g_object_unref(stream);
    if (loaded == nullptr) {
        std::fprintf(stderr, "gdk-pixbuf could not decode the photo\n");
        std::exit(1);
    }
    GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(loaded);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(turned, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
    g_free(buffer);
    g_object_unref(turned);
    g_object_unref(loaded);
    return size;
}

} // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "";
    if (path.empty()) {
        path = "/tmp/vistaloom-levels-bench.jpg";
        const std::string make = "convert -size 4000x3000 plasma:fractal -blur 0x1 -quality 92 " + path;
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "could not make a photo with ImageMagick; pass one\n");
            return 1;
        }
    }
    const std::string photo = read_file(path);
    const int runs = std::getenv("BENCH_RUNS") != nullptr ? std::atoi(std::getenv("BENCH_RUNS")) : 9;
    std::printf("level of %s (%zu bytes), median of %d:\n", path.c_str(), photo.size(), runs);
    for (const int level : {512, 2048}) {
        ReducedPicture reduced;
        const double ours = median_ms(runs, [&] {
            auto result = reduce_picture(photo, level);
            if (!result) {
                std::fprintf(stderr, "%s\n", result.error().c_str());
                std::exit(1);
            }
            reduced = std::move(*result);
        });
        size_t pixbuf_bytes = 0;
        const double pixbuf = median_ms(runs, [&] { pixbuf_bytes = pixbuf_level(photo, level); });
        std::printf("  %4d  reduce_picture          %7.1f ms  %d × %d, %zu bytes\n", level, ours,
                    reduced.width, reduced.height, reduced.bytes.size());
        std::printf("  %4d  gdk-pixbuf at size      %7.1f ms  %zu bytes\n", level, pixbuf, pixbuf_bytes);
        std::printf("  %4d  ratio                   %7.2fx\n", level, ours / pixbuf);
    }
    return 0;
}
