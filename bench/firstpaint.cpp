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
bool Painted(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 16 ||
        attributes.height < 16)
        return false;
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (XGetPixel(image, (2 * x + 1) * attributes.width / 32,
                          (2 * y + 1) * attributes.height / 32) != 0)
                ++lit;
    XDestroyImage(image);
    return lit > 128;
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
