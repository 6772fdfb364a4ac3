/* Starts a program and reports how long it took until a marker colour covers enough of the
 * screen, by reading the root window of the X display over and over. The benchmarks put a
 * large block of that colour on a PDF's first page, so the time is the one a user sees:
 * from the command to the page's pixels on screen, whatever the program logs about itself.
 *
 *   screen_watch [-t seconds] [-n pixels] [-p] [-w] -- program args...
 *   screen_watch [-t seconds] [-n pixels]
 *
 * With -p the seconds are followed by the middle of the marker on screen (x y), where the
 * benchmarks put the pointer so that keys reach the program showing it. With -w they are
 * followed by the seconds until the program's window first showed anything: the moment a
 * large part of the screen (-n pixels) differs from the screen before the start.
 * Prints the seconds on standard output; exits 1 when the marker never appeared within the
 * time limit (default 30 s), 2 on a usage or display error. The program is ended afterwards.
 * Without a program it only waits for the marker (a program started by the caller).
 * Built by the benchmark scripts with: cc -O2 -o screen_watch screen_watch.c -lX11 -lXext
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* The marker: pure magenta, with room for smoothing at the block's edges. */
static int is_marker(unsigned long pixel) {
    unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return r > 230 && g < 30 && b > 230;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static long marker_x, marker_y; /* the sums of the marker pixels' places, for its middle */

static long count_marker(Display* display, Window root, XImage* image, int use_shm, int width, int height) {
    XImage* taken = image;
    if (use_shm) {
        if (!XShmGetImage(display, root, image, 0, 0, AllPlanes)) return -1;
    } else {
        taken = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
        if (!taken) return -1;
    }
    long count = 0;
    marker_x = marker_y = 0;
    /* Every second pixel of every second row is plenty for a block thousands of pixels big. */
    for (int y = 0; y < height; y += 2) {
        if (taken->bits_per_pixel == 32) {
            const unsigned int* row = (const unsigned int*)(taken->data + (size_t)y * taken->bytes_per_line);
            for (int x = 0; x < width; x += 2)
                if (is_marker(row[x])) ++count, marker_x += x, marker_y += y;
        } else {
            for (int x = 0; x < width; x += 2)
                if (is_marker(XGetPixel(taken, x, y))) ++count, marker_x += x, marker_y += y;
        }
    }
    if (!use_shm) XDestroyImage(taken);
    return count * 4;
}

/* The screen before the start, every second pixel of every second row, and how many of the
 * sampled pixels of the last image taken differ from it. */
static unsigned int* before;
static long count_changed(XImage* taken, int width, int height) {
    long count = 0;
    size_t at = 0;
    if (!before) return 0;
    for (int y = 0; y < height; y += 2) {
        const unsigned int* row = (const unsigned int*)(taken->data + (size_t)y * taken->bytes_per_line);
        for (int x = 0; x < width; x += 2, ++at) {
            unsigned int pixel = taken->bits_per_pixel == 32 ? row[x] : (unsigned int)XGetPixel(taken, x, y);
            count += (pixel & 0xffffff) != before[at];
        }
    }
    return count * 4;
}
static void keep_before(XImage* taken, int width, int height) {
    before = malloc(sizeof *before * (size_t)((width + 1) / 2) * ((height + 1) / 2));
    if (!before) return;
    size_t at = 0;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) before[at++] = (unsigned int)XGetPixel(taken, x, y) & 0xffffff;
}

static void end_child(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(child, NULL, WNOHANG) == child) return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

int main(int argc, char** argv) {
    double limit = 30;
    long wanted = 20000;
    int place = 0, window = 0;
    int arg = 1;
    for (; arg < argc && strcmp(argv[arg], "--") != 0; ++arg) {
        if (!strcmp(argv[arg], "-t") && arg + 1 < argc) limit = atof(argv[++arg]);
        else if (!strcmp(argv[arg], "-n") && arg + 1 < argc) wanted = atol(argv[++arg]);
        else if (!strcmp(argv[arg], "-p")) place = 1;
        else if (!strcmp(argv[arg], "-w")) window = 1;
        else { fprintf(stderr, "usage: screen_watch [-t seconds] [-n pixels] [-p] [-w] [-- program args...]\n"); return 2; }
    }
    char** command = arg + 1 < argc ? argv + arg + 1 : NULL;

    Display* display = XOpenDisplay(NULL);
    if (!display) { fprintf(stderr, "screen_watch: cannot open the display\n"); return 2; }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);

    XShmSegmentInfo shm = {0};
    XImage* image = NULL;
    int use_shm = XShmQueryExtension(display);
    if (use_shm) {
        image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, NULL,
                                &shm, width, height);
        shm.shmid = image ? shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * height, IPC_CREAT | 0600) : -1;
        if (shm.shmid < 0) {
            use_shm = 0;
        } else {
            shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
            shm.readOnly = False;
            XShmAttach(display, &shm);
            XSync(display, False);
            shmctl(shm.shmid, IPC_RMID, NULL);
        }
    }

    /* A window of the run before may still be fading out: start on a screen without the marker. */
    for (double until = now() + 5; command && count_marker(display, root, image, use_shm, width, height) >= wanted;) {
        if (now() > until) { fprintf(stderr, "screen_watch: the marker is on screen before the start\n"); return 2; }
        usleep(10000);
    }

    if (window) {
        XImage* taken = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
        if (!taken) { fprintf(stderr, "screen_watch: cannot read the screen\n"); return 2; }
        keep_before(taken, width, height);
        XDestroyImage(taken);
    }
    double window_seconds = -1;

    double start = now();
    pid_t child = command ? fork() : 0;
    if (child < 0) { perror("fork"); return 2; }
    if (command && child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(command[0], command);
        _exit(127);
    }
    int result = 1;
    while (now() - start < limit) {
        long count = count_marker(display, root, image, use_shm, width, height);
        if (window && window_seconds < 0 && use_shm && count_changed(image, width, height) >= wanted)
            window_seconds = now() - start;
        if (count >= wanted) {
            double seconds = now() - start;
            if (window && window_seconds < 0) window_seconds = seconds;
            if (place)
                printf("%.3f %ld %ld\n", seconds, marker_x * 4 / count, marker_y * 4 / count);
            else if (window)
                printf("%.3f %.3f\n", seconds, window_seconds);
            else
                printf("%.3f\n", seconds);
            result = 0;
            break;
        }
        if (child > 0 && waitpid(child, NULL, WNOHANG) == child) { child = 0; break; }
        usleep(2000);
    }
    if (result) fprintf(stderr, "screen_watch: %s never showed the marker\n", command ? command[0] : "the screen");
    if (child > 0) end_child(child);
    if (use_shm) {
        XShmDetach(display, &shm);
        shmdt(shm.shmaddr);
    }
    XCloseDisplay(display);
    return result;
}
