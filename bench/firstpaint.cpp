// Starts a program, watches the X server until the program's window shows its first painted
// frame, then closes it the way a window manager does and reaps it.
// Prints one line: milliseconds from exec to the first frame, and the peak RSS in KiB.
// Usage: firstpaint PROGRAM [ARGUMENTS...]   (DISPLAY must name a running X server)
#include "../tests/x11-delete-window.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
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

Window FindWindow(Display *display, pid_t pid)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && WindowPid(display, children[i]) == pid)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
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

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    XSetErrorHandler(IgnoreErrors);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }

    Window window = 0;
    bool painted = false;
    const auto limit = start + std::chrono::seconds(20);
    while (!painted && std::chrono::steady_clock::now() < limit) {
        if (!window)
            window = FindWindow(display, pid);
        painted = window && Painted(display, window);
        if (!painted)
            usleep(250);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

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
    std::printf("%.1f %ld\n", ms, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
