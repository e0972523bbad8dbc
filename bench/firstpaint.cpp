// Starts a program, watches the X server until the program's window shows its first painted
// frame, then closes it the way a window manager does and reaps it.
// Prints one line: milliseconds from exec to the first frame, the peak RSS in KiB, and the CPU
// milliseconds the program had used by the first frame (all its threads).
// With --f4, once the window has painted and settled, presses F4 in it instead and prints the
// milliseconds from the key to the first painted frame of the window it opens (the share's).
// Usage: firstpaint [--f4] PROGRAM [ARGUMENTS...]   (DISPLAY must name a running X server)
#include "../tests/x11/x11-delete-window.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

int IgnoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

long WindowPid(Display *display, Window window)
{
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

using Clock = std::chrono::steady_clock;

// Waits, without polling the server, until a top-level window of the process is mapped.
Window WaitForMappedWindow(Display *display, pid_t pid, Clock::time_point limit)
{
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (Clock::now() < limit) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && WindowPid(display, event.xmap.window) == pid)
                return event.xmap.window;
        }
        poll(&connection, 1, 100);
    }
    return 0;
}

// CPU time of all the process's threads so far, from the scheduler's statistics.
double CpuMilliseconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double ms = 0;
    DIR *directory = opendir(tasks.c_str());
    if (!directory)
        return ms;
    while (const dirent *entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (stat >> ns)
            ms += double(ns) / 1e6;
    }
    closedir(directory);
    return ms;
}

// A freshly mapped window is black until the program draws it; a painted one is mostly light.
// Only two thin strips through the middle are read, so that watching costs the X server little.
int LitPixels(Display *display, Window window, int x, int y, unsigned width, unsigned height)
{
    XImage *image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    int lit = 0;
    for (unsigned j = 0; j < height; ++j)
        for (unsigned i = 0; i < width; ++i)
            lit += XGetPixel(image, int(i), int(j)) != 0;
    XDestroyImage(image);
    return lit;
}

bool Painted(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 16 ||
        attributes.height < 16)
        return false;
    const auto width = unsigned(attributes.width), height = unsigned(attributes.height);
    const int lit = LitPixels(display, window, 0, attributes.height / 2, width, 1) +
                    LitPixels(display, window, attributes.width / 2, 0, 1, height);
    return 2 * lit > int(width + height);
}

// A key pressed and released in window, as the keyboard's would arrive there (Qt takes a sent key
// event as any other). The window is given the focus first, as a click would give it.
void PressKey(Display *display, Window window, KeySym key)
{
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    usleep(100 * 1000); // the program's own word that it is active comes with the focus event
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, key);
    event.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent *>(&event));
    event.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent *>(&event));
    XFlush(display);
}

} // namespace

int main(int argc, char **argv)
{
    const bool f4 = argc > 1 && std::string(argv[1]) == "--f4";
    if (f4) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: firstpaint [--f4] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    XSetErrorHandler(IgnoreErrors);

    // Told of every window mapped on the screen from before the program starts: the watcher
    // must not load the server while the program starts, so it polls only the window's pixels.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }

    const auto limit = start + std::chrono::seconds(20);
    const Window window = WaitForMappedWindow(display, pid, limit);
    bool painted = false;
    while (window && !painted && Clock::now() < limit) {
        painted = Painted(display, window);
        if (!painted)
            usleep(250);
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpu = CpuMilliseconds(pid);

    if (f4 && painted) {
        usleep(500 * 1000); // settled: past the start-up's last events
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        PressKey(display, window, XK_F4);
        const auto pressed = Clock::now();
        const auto f4Limit = pressed + std::chrono::seconds(10);
        Window opened = 0;
        // The lesson's own window may be mapped again; the share's is another.
        while (Clock::now() < f4Limit && (!opened || opened == window))
            opened = WaitForMappedWindow(display, pid, f4Limit);
        painted = false;
        while (opened && !painted && Clock::now() < f4Limit) {
            painted = Painted(display, opened);
            if (!painted)
                usleep(250);
        }
        ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        if (!painted)
            std::fprintf(stderr, "F4 opened no painted window within 10 s\n");
    }

    if (window)
        SendDeleteWindow(display, window);
    int status = 0;
    struct rusage usage {
    };
    wait4(pid, &status, 0, &usage);
    XCloseDisplay(display);
    if (!painted) {
        std::fprintf(stderr, "no painted window within 20 s\n");
        return 1;
    }
    if (f4)
        std::printf("%.1f\n", ms);
    else
        std::printf("%.1f %ld %.1f\n", ms, usage.ru_maxrss, cpu);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
