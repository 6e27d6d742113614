// Latency from the whiteboard API callback to the X pointer being at the new
// position: this program is the service (its real client server and pen
// pipeline, on a whiteboard API it drives itself), Skrib_Mouse_Driver and
// Xvfb run as processes of their own, as in use. It moves the pen at
// 200 Hz and watches the pointer's motion events from a second display
// connection. Beside it, in the same run and at the same rate: one loopback
// TCP round trip of a 256-byte record plus one XWarpPointer round trip.
// Also the mouse driver's CPU use.
//
// Under umockdev-wrapper it then does the same through the uinput back end
// (the pen as a kernel input device, for Wayland desktops) on an emulated
// /dev/uinput: callback to the pen's events read from the node, beside the
// bare write of the same events to the same node and their reading.
//
//   pointer_latency [moves] 2>/dev/null
//   tests/devices/run-emulated.sh build/bench/pointer_latency [moves] 2>/dev/null
#include "emulateduinput.h"  // before Qt: umockdev's "signals"
#include "uinputdevice.h"

#include "calilumointerface.h"
#include "fakewbapi.h"
#include "loopbackclient.h"
#include "processusage.h"
#include "lumoconnection.h"
#include "serviceprocess.h"
#include "xvfbserver.h"

#include <QCoreApplication>
#include <QTimer>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace skrib;
using namespace skrib::test;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}


// One 256-byte record to a peer that echoes it, and back; plus one warp and
// a round trip to the X server; at the pen's 200 Hz.
std::vector<double> baseline(Display *display, int rounds)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length);
    ::listen(server, 1);
    std::thread echo([server] {
        const int peer = ::accept(server, nullptr, nullptr);
        char record[256];
        for (;;) {
            ssize_t got = 0;
            while (got < 256) {
                const ssize_t n = ::recv(peer, record + got, std::size_t(256 - got), 0);
                if (n <= 0) {
                    ::close(peer);
                    return;
                }
                got += n;
            }
            ::send(peer, record, 256, 0);
        }
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
    std::vector<double> times;
    char record[256] = {};
    // Paced as the pen is: each round starts from machines at rest, as each
    // pen sample does, not from caches and cores kept warm by a tight loop.
    auto next = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        next += std::chrono::milliseconds(5);
        std::this_thread::sleep_until(next);
        const auto start = Clock::now();
        ::send(client, record, sizeof record, 0);
        ssize_t got = 0;
        while (got < 256)
            got += ::recv(client, record + got, std::size_t(256 - got), 0);
        XWarpPointer(display, None, RootWindow(display, 0), 0, 0, 0, 0, 10 + i % 500, 10);
        XSync(display, False);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(client);
    echo.join();
    ::close(server);
    return times;
}

// The axis value the uinput back end gives a desktop position on a monitor
// of that extent at 0.
int axisValue(int position, int extent)
{
    return int(std::lround(double(position) * mousedriver::uinput::kAxisMaximum / (extent - 1)));
}

// Whether the node has had an ABS_X of that value since it was last cleared.
bool reachedX(EmulatedUinput &node, int value, std::chrono::milliseconds limit)
{
    return node.waitForEvents(
        [value](const std::vector<input_event> &events) {
            return std::any_of(events.begin(), events.end(), [value](const input_event &e) {
                return e.type == EV_ABS && e.code == ABS_X && e.value == value;
            });
        },
        limit);
}

// The pen down, then a stroke of `moves` at the pen's 200 Hz through the
// service's own whiteboard API, on a thread of its own while the event loop
// runs; each move's time from its callback until `arrived(x, y)` says the
// pointer device has it (at most a second). `strokeBegins` runs once the
// pen is down, before the first move.
struct Stroke {
    std::vector<double> latencies;  // microseconds
    double seconds = 0;             // of the moves
};

Stroke strokeThrough(QCoreApplication &application, int moves, const std::function<bool(int, int)> &arrived,
                     const std::function<void()> &strokeBegins = {})
{
    Stroke stroke;
    std::thread pen([&] {
        constexpr int kStylusTip = 5 + 1;
        fakewbapi::fire(WB_MSG_PEN_DOWN, 0, WBInfo{kStylusTip, 100, 100, 1});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (strokeBegins)
            strokeBegins();
        const auto begin = Clock::now();
        auto next = begin;
        for (int i = 0; i < moves; ++i) {
            next += std::chrono::milliseconds(5);  // 200 Hz
            std::this_thread::sleep_until(next);
            const int px = 101 + i % 800, py = 100 + (i / 800) * 5;
            const auto start = Clock::now();
            fakewbapi::fireOnThisThread(WB_MSG_PEN_MOVE, 0, WBInfo{kStylusTip, double(px), double(py), 1});
            while (!arrived(px, py) && Clock::now() - start < std::chrono::seconds(1)) {
            }
            stroke.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        stroke.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        fakewbapi::fire(WB_MSG_PEN_UP, 0, WBInfo{kStylusTip, 100, 100, 0});
        QMetaObject::invokeMethod(&application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    application.exec();
    pen.join();
    return stroke;
}

struct Figures {
    double p50, p99;
};

Figures figures(const std::vector<double> &values)
{
    return {percentile(values, 0.5), percentile(values, 0.99)};
}

} // namespace

int main(int argc, char **argv)
{
    const int moves = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    QCoreApplication application(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    SuiteEnvironment environment;
    environment.applyToThisProcess();
    XvfbServer x;
    if (!x.isRunning()) {
        std::printf("Xvfb did not start\n");
        return 1;
    }
    LumoConnection connection(WB_CONNECTION_DEFAULT, QString());
    CaliLumoInterface service(&connection);
    connection.set(&service);
    if (!service.isListening()) {
        std::printf("cannot listen on 127.0.0.1:%d (is a service running?)\n", kServicePort);
        return 1;
    }
    fakewbapi::setOpenResult(WB_OK);
    char port[kWBPortNameSize] = "Skrib";
    connection.connect(WB_CONNECTION_USB, port, nullptr);

    ProgramProcess driver(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH));
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    driver.setEnvironment(env);
    driver.start({});
    waitFor([&] { return service.clientCount() == 1; }, 10000);
    pumpEvents(200);  // its subscription

    Display *display = XOpenDisplay(x.display().toLatin1().constData());
    // The pointer's arrival is seen as the motion event the warp makes on the
    // root window: the watcher sleeps until the X server says so, instead of
    // asking it in a loop and taking its time from the programs measured.
    XSelectInput(display, DefaultRootWindow(display), PointerMotionMask);
    XSync(display, False);
    const auto pointerAt = [&](int px, int py) {
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        while (XPending(display) || ::poll(&ready, 1, 50) > 0) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MotionNotify && event.xmotion.x_root == px && event.xmotion.y_root == py)
                    return true;
            }
        }
        return false;
    };
    long cpuBefore = 0;
    const Stroke x11Stroke = strokeThrough(application, moves, pointerAt, [&] { cpuBefore = cpuTicks(driver.pid()); });
    const long cpuAfter = cpuTicks(driver.pid());

    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    const std::vector<double> bare = baseline(display, moves);
    XCloseDisplay(display);
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const Figures x11 = figures(x11Stroke.latencies), x11Bare = figures(bare);
    std::printf("| | p50 us | p99 us |\n|---|---|---|\n");
    std::printf("| X11: callback to pointer on Xvfb (%d moves at 200 Hz) | %.0f | %.0f |\n", moves, x11.p50, x11.p99);
    std::printf("| X11 bare: 256-byte loopback round trip + XWarpPointer round trip | %.0f | %.0f |\n", x11Bare.p50,
                x11Bare.p99);
    std::printf("| X11 ratio | %.1f | %.1f |\n", x11.p50 / x11Bare.p50, x11.p99 / x11Bare.p99);
    const double driverCpu = 100.0 * double(cpuAfter - cpuBefore) / ticks / x11Stroke.seconds;
    driver.kill();
    (void)driver.waitForExit(5000);

    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "umockdev")) {
        std::printf("mouse driver CPU while following the stroke (X11): %.1f %% of one core\n", driverCpu);
        std::printf("uinput: not measured; run under tests/devices/run-emulated.sh for its figures\n");
        return 0;
    }
    // The uinput back end on an emulated node, the monitors from Xvfb.
    UMockdevTestbed *testbed = umockdev_testbed_new();
    EmulatedUinput node(testbed);
    std::string why;
    if (!node.add(&why)) {
        std::printf("uinput: %s\n", why.c_str());
        return 1;
    }
    ProgramProcess uinputDriver(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH));
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("UMOCKDEV_DIR", qEnvironmentVariable("UMOCKDEV_DIR"));  // the testbed made just now
    uinputDriver.setEnvironment(env);
    uinputDriver.start({});
    if (!waitFor([&] { return service.clientCount() == 1 && node.device().created; }, 10000)) {
        std::printf("uinput: the driver made no device: %s\n", uinputDriver.output().toStdString().c_str());
        return 1;
    }
    pumpEvents(200);
    // Each move waited for from a node emptied before it.
    const Stroke uinputStroke = strokeThrough(application, moves, [&](int px, int) {
        const bool there = reachedX(node, axisValue(px, 1024), std::chrono::milliseconds(50));
        if (there)
            node.clearEvents();
        return there;
    });
    std::vector<double> uinputBare;
    uinputDriver.kill();
    (void)uinputDriver.waitForExit(5000);
    // Bare: the same three events written to the same node by this program.
    const int fd = ::open(mousedriver::uinput::kDevicePath, O_WRONLY | O_CLOEXEC);
    auto next = Clock::now();
    for (int i = 0; fd >= 0 && i < moves; ++i) {
        next += std::chrono::milliseconds(5);
        std::this_thread::sleep_until(next);
        const int value = 7 + i % 800;
        input_event events[3]{};
        events[0].type = EV_ABS, events[0].code = ABS_X, events[0].value = value;
        events[1].type = EV_ABS, events[1].code = ABS_Y, events[1].value = 100;
        events[2].type = EV_SYN, events[2].code = SYN_REPORT;
        node.clearEvents();
        const auto start = Clock::now();
        if (::write(fd, events, sizeof events) != ssize_t(sizeof events))
            break;
        (void)reachedX(node, value, std::chrono::seconds(1));
        uinputBare.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    if (fd >= 0)
        ::close(fd);
    g_object_unref(testbed);
    if (uinputBare.empty()) {
        std::printf("uinput: no events came through the emulated node\n");
        return 1;
    }
    const Figures uinputFigures = figures(uinputStroke.latencies), uinputBareFigures = figures(uinputBare);
    std::printf("| uinput: callback to the pen's events on an emulated /dev/uinput (%d moves at 200 Hz) | %.0f | %.0f |\n",
                moves, uinputFigures.p50, uinputFigures.p99);
    std::printf("| uinput bare: the same events written to the node and read | %.0f | %.0f |\n",
                uinputBareFigures.p50, uinputBareFigures.p99);
    std::printf("| uinput ratio | %.1f | %.1f |\n", uinputFigures.p50 / uinputBareFigures.p50,
                uinputFigures.p99 / uinputBareFigures.p99);
    std::printf("mouse driver CPU while following the stroke (X11): %.1f %% of one core\n", driverCpu);
    return 0;
}
