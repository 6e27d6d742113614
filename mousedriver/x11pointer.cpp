#include "x11pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace skrib::mousedriver {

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

} // namespace

// The driver's one connection to the display: opening a connection for
// every pointer operation made the pointer lag the pen.
class X11Pointer::DisplayConnection {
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

    int descriptor() const { return m_display ? ConnectionNumber(m_display) : -1; }

    // False once the server went away under the last calls; the connection
    // is then closed, and the next get() opens a new one.
    bool survived()
    {
        if (!m_broken)
            return true;
        close();
        return false;
    }

    // Runs an operation on the display; done again once on a new connection
    // when the server went away under it. False when no display can be had.
    template <class Operation>
    bool run(Operation operation)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            Display *display = get();
            if (!display)
                return false;
            operation(display);
            if (survived())
                return true;
            std::fprintf(stderr, "the display went away; connecting again\n");
        }
        return get() != nullptr;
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

X11Pointer::X11Pointer() : m_connection(std::make_unique<DisplayConnection>())
{
    // At once, so that the session's end can be watched before the first stroke.
    m_connection->get();
}

X11Pointer::~X11Pointer() = default;

bool X11Pointer::moveTo(int x, int y)
{
    return m_connection->run([x, y](Display *display) {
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

bool X11Pointer::setButton(PointerButton button, bool pressed)
{
    return m_connection->run([button, pressed](Display *display) {
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), pressed ? True : False, CurrentTime);
        XFlush(display);
    });
}

int X11Pointer::sessionDescriptor() const { return m_connection->descriptor(); }

bool X11Pointer::sessionGoesOn()
{
    // Reads what the server sent (nothing is asked of it, so errors, or the
    // end of the connection); a lost server is waited for as under a stroke.
    return m_connection->run([](Display *display) { XPending(display); });
}

std::string X11Pointer::unavailableReason() const
{
    return "Error opening display.";
}

} // namespace skrib::mousedriver
