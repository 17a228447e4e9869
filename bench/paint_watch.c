// Times a program's start-up to its window's content as a person sees it: starts the program, then
// grabs the X screen every few milliseconds until the picture has stood still for a while. Nothing in the
// program is asked: the figures come from the pixels alone.
//
//   paint-watch [--settle-ms N] [--timeout-ms N] [--ink-min N] [--save FILE] [--frames DIR]
//               -- PROGRAM ARGS...
//
// Prints one JSON line, times in milliseconds from the moment before the program was started:
//   first_paint   the first frame that differs from the screen before the start
//   first_ink     the first frame holding at least half the ink (dark text pixels) of the final frame
//   complete      the first frame identical to the final one: the content is all there
//   final_ink     dark pixels in the final frame; changes: every distinct frame as [time, ink]
//   exited        when the program exited by itself, or -1
// The final frame is the one that stood still for --settle-ms while holding at least --ink-min dark pixels
// (a blank window that stands still is not content). --save writes it as a binary PPM; --frames writes every
// distinct frame there, named by its time, to see what was shown when.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

typedef struct {
    uint64_t hash;
    long ink;
} Frame;

// Text is drawn in near-black ink (#1b1c1f and the like); nothing else on a light window is that dark.
static Frame measure(const XImage* image) {
    Frame frame = {1469598103934665603ull, 0};
    for (int y = 0; y < image->height; ++y) {
        const uint32_t* row = (const uint32_t*)(image->data + (size_t)y * (size_t)image->bytes_per_line);
        for (int x = 0; x < image->width; ++x) {
            const uint32_t pixel = row[x] & 0xffffffu;
            frame.hash = (frame.hash ^ pixel) * 1099511628211ull;
            const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (r < 96 && g < 96 && b < 96) {
                ++frame.ink;
            }
        }
    }
    return frame;
}

static void save_ppm(const XImage* image, const char* path) {
    FILE* out = fopen(path, "wb");
    if (out == NULL) {
        perror(path);
        return;
    }
    fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        const uint32_t* row = (const uint32_t*)(image->data + (size_t)y * (size_t)image->bytes_per_line);
        for (int x = 0; x < image->width; ++x) {
            const unsigned char rgb[3] = {(unsigned char)(row[x] >> 16), (unsigned char)(row[x] >> 8),
                                          (unsigned char)row[x]};
            fwrite(rgb, 1, 3, out);
        }
    }
    fclose(out);
}

int main(int argc, char** argv) {
    double settle_ms = 2500, timeout_ms = 30000;
    long ink_min = 500;
    const char* save = NULL;
    const char* frames_dir = NULL;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 >= argc) {
            break;
        }
        if (strcmp(argv[i], "--settle-ms") == 0) {
            settle_ms = atof(argv[++i]);
        } else if (strcmp(argv[i], "--timeout-ms") == 0) {
            timeout_ms = atof(argv[++i]);
        } else if (strcmp(argv[i], "--ink-min") == 0) {
            ink_min = atol(argv[++i]);
        } else if (strcmp(argv[i], "--save") == 0) {
            save = argv[++i];
        } else if (strcmp(argv[i], "--frames") == 0) {
            frames_dir = argv[++i];
        }
    }
    if (i >= argc - 1) {
        fprintf(stderr, "usage: paint-watch [--settle-ms N] [--timeout-ms N] [--ink-min N] [--save FILE] "
                        "[--frames DIR] -- PROGRAM ARGS...\n");
        return 2;
    }
    char** command = argv + i + 1;

    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "paint-watch: no X display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    if (!XShmQueryExtension(display) || DefaultDepth(display, screen) != 24) {
        fprintf(stderr, "paint-watch: needs a 24-bit screen with MIT-SHM\n");
        return 2;
    }
    XShmSegmentInfo shm = {0};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, NULL, &shm,
                                    (unsigned)width, (unsigned)height);
    shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, NULL); // freed once both sides have detached

    // A light root, so that only the program's own dark pixels count as ink (Xvfb's root is black).
    XSetWindowBackground(display, root, WhitePixel(display, screen));
    XClearWindow(display, root);
    XSync(display, False);
    XShmGetImage(display, root, image, 0, 0, AllPlanes);
    const Frame before = measure(image);

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0); // its helper processes (the web process) are ended with it
        execvp(command[0], command);
        perror(command[0]);
        _exit(127);
    }
    setpgid(child, child);

    enum { kMaxChanges = 4096 };
    static double change_time[kMaxChanges];
    static Frame change_frame[kMaxChanges];
    int changes = 0;
    Frame last = before;
    double last_change = start;
    int settled = 0, exited = 0;
    double exit_time = -1;
    for (;;) {
        const double t = now_ms();
        if (t - start > timeout_ms) {
            break;
        }
        if (waitpid(child, NULL, WNOHANG) == child) {
            exited = 1;
            exit_time = t - start;
            break;
        }
        XShmGetImage(display, root, image, 0, 0, AllPlanes);
        const Frame frame = measure(image);
        if (frame.hash != last.hash) {
            if (changes < kMaxChanges) {
                change_time[changes] = t - start;
                change_frame[changes] = frame;
                ++changes;
            }
            last = frame;
            last_change = t;
            if (frames_dir != NULL) {
                char name[4096];
                snprintf(name, sizeof name, "%s/%07.1f.ppm", frames_dir, t - start);
                save_ppm(image, name);
            }
        } else if (changes > 0 && frame.ink >= ink_min && t - last_change >= settle_ms) {
            settled = 1;
            break;
        }
        usleep(8000);
    }
    if (save != NULL) {
        save_ppm(image, save);
    }
    if (!exited) {
        kill(-child, SIGTERM);
        waitpid(child, NULL, 0);
    }
    // A killed group may leave a web process behind for a moment; make sure it is gone before the next run.
    usleep(50000);
    kill(-child, SIGKILL);

    double first_ink = -1, complete = -1;
    for (int c = 0; c < changes; ++c) {
        if (first_ink < 0 && change_frame[c].ink * 2 >= last.ink) {
            first_ink = change_time[c];
        }
        if (complete < 0 && change_frame[c].hash == last.hash) {
            complete = change_time[c];
        }
    }
    printf("{\"settled\":%s,\"exited\":%.1f,\"first_paint\":%.1f,\"first_ink\":%.1f,\"complete\":%.1f,"
           "\"final_ink\":%ld,"
           "\"changes\":[",
           settled ? "true" : "false", exit_time, changes > 0 ? change_time[0] : -1.0, first_ink, complete,
           last.ink);
    for (int c = 0; c < changes; ++c) {
        printf("%s[%.1f,%ld]", c ? "," : "", change_time[c], change_frame[c].ink);
    }
    printf("]}\n");
    XShmDetach(display, &shm);
    shmdt(shm.shmaddr);
    XCloseDisplay(display);
    return settled ? 0 : 1;
}
