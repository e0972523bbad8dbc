// Asks an X11 window to close, as its close button would.
#include "x11-delete-window.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const Status sent = SendDeleteWindow(display, window);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
