#include "pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace skrib {

namespace {

// How long the driver waits for a display that went away (an X server
// restarting) before it gives up, and how often it tries meanwhile.
constexpr auto kReopenPatience = std::chrono::seconds(5);
constexpr auto kReopenInterval = std::chrono::milliseconds(100);

// Quiet: a lost server is handled by the connection, and said once by the caller.
int ignoreIOError(Display *)
{
    return 0;
}

// The driver's one connection to the display, kept for its life: opening a
// connection for every pointer operation made the pointer lag the pen.
// Threads: the driver's event loop only.
class DisplayConnection {
public:
    ~DisplayConnection() { close(); }

    // The open display; opened again when it broke, waiting up to
    // kReopenPatience for the server to come back. Null when there is none:
    // at once when there never was one.
    Display *get()
    {
        if (m_display)
            return m_display;
        const auto deadline = std::chrono::steady_clock::now() + kReopenPatience;
        while (!open() && m_everOpened && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kReopenInterval);
        return m_display;
    }

    // False once the server went away under the last calls; the connection
    // is then closed, and the next get() opens a new one.
    bool survived()
    {
        if (!m_broken)
            return true;
        close();
        return false;
    }

private:
    bool open()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        m_everOpened = true;
        m_broken = false;
        // A lost server must not end the driver: Xlib's default is to say so
        // and exit.
        XSetIOErrorHandler(ignoreIOError);
        XSetIOErrorExitHandler(m_display, &DisplayConnection::onConnectionLost, this);
        return true;
    }

    void close()
    {
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }

    static void onConnectionLost(Display *, void *self) { static_cast<DisplayConnection *>(self)->m_broken = true; }

    Display *m_display = nullptr;
    bool m_everOpened = false;
    bool m_broken = false;
};

DisplayConnection &displayConnection()
{
    static DisplayConnection connection;
    return connection;
}

// Runs an operation on the display; done again once on a new connection
// when the server went away under it. False when no display can be had.
template <class Operation>
bool onDisplay(Operation operation)
{
    DisplayConnection &connection = displayConnection();
    for (int attempt = 0; attempt < 2; ++attempt) {
        Display *display = connection.get();
        if (!display)
            return false;
        operation(display);
        if (connection.survived())
            return true;
        std::fprintf(stderr, "the display went away; connecting again\n");
    }
    return connection.get() != nullptr;
}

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
    return onDisplay([x, y](Display *display) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned int buttons = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                      &buttons);
        // A relative warp by the difference lands exactly on (x, y).
        XWarpPointer(display, None, None, 0, 0, 0, 0, x - rootX, y - rootY);
        XFlush(display);
    });
}

bool sendButton(int xButton, bool press)
{
    return onDisplay([xButton, press](Display *display) {
        XTestFakeButtonEvent(display, unsigned(xButton), press ? True : False, CurrentTime);
        XFlush(display);
    });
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
