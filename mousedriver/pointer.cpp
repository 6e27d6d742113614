#include "pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>

namespace skrib {

namespace {

[[noreturn]] void noDisplay()
{
    std::fprintf(stderr, "Error opening display.\n");
    std::exit(1);
}

} // namespace

int xButtonForMask(int mask)
{
    if (mask & 2)
        return 3;
    if (mask & 4)
        return 2;
    if (mask & 1)
        return 1;
    return 0;
}

bool movePointerTo(int x, int y)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, RootWindow(display, 0), &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons);
    // A relative warp by the difference lands exactly on (x, y).
    XWarpPointer(display, None, None, 0, 0, 0, 0, x - rootX, y - rootY);
    XCloseDisplay(display);  // flushes
    return true;
}

bool sendButton(int xButton, bool press)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XTestFakeButtonEvent(display, unsigned(xButton), press ? True : False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

void mouseDown(double x, double y, int mask)
{
    std::printf("mouse down %f %f %d\n", x, y, mask);
    if (!movePointerTo(int(x), int(y)))
        noDisplay();
    if (const int button = xButtonForMask(mask); button && !sendButton(button, true))
        noDisplay();
}

void mouseDrag(double x, double y, int mask)
{
    std::printf("mouse drag %f %f %d\n", x, y, mask);
    if (!movePointerTo(int(x), int(y)))
        noDisplay();
}

void mouseUp(double x, double y, int mask)
{
    std::printf("mouse up %f %f %d\n", x, y, mask);
    if (const int button = xButtonForMask(mask); button && !sendButton(button, false))
        noDisplay();
}

} // namespace skrib
