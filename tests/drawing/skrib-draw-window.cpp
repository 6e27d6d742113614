// skrib-draw-window [--screenshot FILE.png]
//
// A plain X window over the whole of screen 0 that paints while button 1 is
// held, and logs every button and motion event it gets on standard output
// ("press B X Y", "motion X Y", "release B X Y"). It shows what the mouse
// driver does with the pointer; the main job and the end-to-end tests use
// it. On SIGTERM or SIGINT it writes the screenshot, prints a summary line
// ("pointer events N, strokes M") and exits.
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void saveScreenshot(Display *display, Window window, int width, int height, const std::string &path)
{
    XImage *image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, QRgb(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    if (!picture.save(QString::fromStdString(path)))
        std::fprintf(stderr, "skrib-draw-window: cannot write %s\n", path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    std::string screenshot;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0)
            screenshot = argv[++i];

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "Error opening display.\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // no window manager: stay where put
    attributes.background_pixel = WhitePixel(display, screen);
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                                        unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, window);
    const GC pen = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, pen, 0x1F3A93);
    XSetLineAttributes(display, pen, 3, LineSolid, CapRound, JoinRound);
    XFlush(display);

    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::printf("ready %dx%d\n", width, height);
    std::fflush(stdout);

    long events = 0, strokes = 0;
    bool drawing = false;
    int lastX = 0, lastY = 0;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (!stopRequested) {
        if (!XPending(display)) {
            ::poll(&connection, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case ButtonPress:
            ++events;
            std::printf("press %u %d %d\n", event.xbutton.button, event.xbutton.x, event.xbutton.y);
            if (event.xbutton.button == Button1) {
                drawing = true;
                ++strokes;
                lastX = event.xbutton.x;
                lastY = event.xbutton.y;
                XDrawPoint(display, window, pen, lastX, lastY);
            }
            break;
        case ButtonRelease:
            ++events;
            std::printf("release %u %d %d\n", event.xbutton.button, event.xbutton.x, event.xbutton.y);
            if (event.xbutton.button == Button1)
                drawing = false;
            break;
        case MotionNotify:
            ++events;
            std::printf("motion %d %d\n", event.xmotion.x, event.xmotion.y);
            if (drawing) {
                XDrawLine(display, window, pen, lastX, lastY, event.xmotion.x, event.xmotion.y);
                lastX = event.xmotion.x;
                lastY = event.xmotion.y;
            }
            break;
        default:
            break;
        }
        std::fflush(stdout);
    }
    XSync(display, False);
    if (!screenshot.empty())
        saveScreenshot(display, window, width, height, screenshot);
    std::printf("pointer events %ld, strokes %ld\n", events, strokes);
    XCloseDisplay(display);
    return 0;
}
