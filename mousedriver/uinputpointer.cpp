/*
 * Turns the service's desktop positions and button changes into events of a kernel tablet tool
 * made through /dev/uinput. The constructor opens the node and announces the device. Any failure
 * records a reason, closes the descriptor and leaves ready() false, after which every writeFrame
 * returns false. moveTo finds the monitor that holds the position, tells the desktop of it
 * whenever that monitor changes, and writes proximity and axes. setButton keeps the held buttons
 * as bits and lets the tool leave once the last one is released.
 */
#include "uinputpointer.h"

#include "desktopbinding.h"
#include "uinputdevice.h"

#include <linux/uinput.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace skrib::mousedriver {

namespace {

int bitOf(PointerButton button)
{
    // One bit per button, from the enum's underlying value; m_held ORs these together.
    return 1 << int(button);
}

int keyOf(PointerButton button)
{
    switch (button) {
    case PointerButton::Left: return BTN_TOUCH;
    case PointerButton::Middle: return BTN_STYLUS;
    case PointerButton::Right: return BTN_STYLUS2;
    }
    // Reached only for a value outside the three cases; such a value falls back to the tip.
    return BTN_TOUCH;
}

// A desktop position on its monitor's axis: 0 at the first pixel, the
// maximum at the last.
int axisValue(int position, int origin, int extent)
{
    // An empty or one-pixel extent would divide by zero, so it maps to 0.
    if (extent <= 1)
        return 0;
    // With the projector at origin 1366 and width 1024, x=1366 gives 0, x=2389 gives 32767, and
    // x=1878 gives 512*32767/1023 ≈ 16399.5, which rounds to 16400.
    const double value = double(position - origin) * uinput::kAxisMaximum / double(extent - 1);
    // A position outside the monitor, placed on the first-listed monitor as a fallback, is clamped
    // into the announced range.
    return int(std::lround(std::clamp(value, 0.0, double(uinput::kAxisMaximum))));
}

} // namespace

UinputPointer::UinputPointer(const char *path)
{
    (void)create(path ? path : uinput::kDevicePath);
}

UinputPointer::~UinputPointer()
{
    // After a failed create there is no device to lift or destroy.
    if (m_fd < 0)
        return;
    // Nothing stays held: the tool lifts and leaves before the device goes.
    if (m_held || m_inProximity)
        (void)(writeFrame({{EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_STYLUS, 0}, {EV_KEY, BTN_STYLUS2, 0}})
               && writeFrame({{EV_KEY, BTN_TOOL_PEN, 0}}));
    ::ioctl(m_fd, UI_DEV_DESTROY);
    ::close(m_fd);
}

bool UinputPointer::create(const char *path)
{
    m_fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        // errno is saved before the string building, whose calls may change it.
        const int error = errno;
        m_problem = std::string("the pen cannot reach the desktop: ") + path + " cannot be opened (" + std::strerror(error)
            + "): "
            + (error == ENOENT || error == ENODEV ? "load the kernel's uinput module (sudo modprobe uinput)"
                                                 : "the package's udev rule gives it to the user at the seat; log out "
                                                   "and in again after installing, or reinstall the package");
        return false;
    }
    bool ok = true;
    // The && chain stops issuing ioctls after the first refusal, so errno still holds that
    // refusal's cause.
    for (int type : uinput::kEventTypes)
        ok = ok && ::ioctl(m_fd, UI_SET_EVBIT, type) == 0;
    for (int key : uinput::kKeys)
        ok = ok && ::ioctl(m_fd, UI_SET_KEYBIT, key) == 0;
    for (int axis : uinput::kAxes)
        ok = ok && ::ioctl(m_fd, UI_SET_ABSBIT, axis) == 0;
    for (int property : uinput::kProperties)
        ok = ok && ::ioctl(m_fd, UI_SET_PROPBIT, property) == 0;
    // uinput takes the capability bits and axis ranges before UI_DEV_SETUP and UI_DEV_CREATE; the
    // device is fixed once it is created.
    for (int axis : uinput::kAxes) {
        uinput_abs_setup setup{};
        setup.code = std::uint16_t(axis);
        setup.absinfo.minimum = 0;
        setup.absinfo.maximum = uinput::kAxisMaximum;
        setup.absinfo.resolution = uinput::kAxisResolution;
        ok = ok && ::ioctl(m_fd, UI_ABS_SETUP, &setup) == 0;
    }
    uinput_setup setup{};
    setup.id.bustype = uinput::kBus;
    setup.id.vendor = uinput::kVendor;
    setup.id.product = uinput::kProduct;
    setup.id.version = uinput::kVersion;
    // snprintf truncates the name to the field and always terminates it.
    std::snprintf(setup.name, sizeof setup.name, "%s", uinput::kDeviceName);
    ok = ok && ::ioctl(m_fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(m_fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        fail(std::string("the pen cannot reach the desktop: the kernel refused the pen's input device (")
             + std::strerror(errno) + ")");
        return false;
    }
    return true;
}

void UinputPointer::fail(const std::string &why)
{
    m_problem = why;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string UinputPointer::unavailableReason() const
{
    return m_problem;
}

void UinputPointer::setMonitors(const QList<RandrMonitor> &monitors)
{
    m_monitors = monitors;
}

bool UinputPointer::writeFrame(std::initializer_list<std::array<int, 3>> events)
{
    if (m_fd < 0)
        return false;
    // Room for seven events plus the SYN_REPORT; today's callers pass at most three.
    input_event batch[8]{};
    std::size_t count = 0;
    for (const auto &[type, code, value] : events) {
        batch[count].type = std::uint16_t(type);
        batch[count].code = std::uint16_t(code);
        batch[count].value = value;
        ++count;
    }
    batch[count].type = EV_SYN;
    batch[count].code = SYN_REPORT;
    ++count;
    const std::size_t bytes = count * sizeof(input_event);
    ssize_t written;
    // A write interrupted by a signal is retried. Any other failure or short write closes the
    // device through fail.
    do
        written = ::write(m_fd, batch, bytes);
    while (written < 0 && errno == EINTR);
    if (written != ssize_t(bytes)) {
        fail(std::string("the pen's input device stopped taking events (") + std::strerror(errno) + ")");
        return false;
    }
    return true;
}

bool UinputPointer::moveTo(int x, int y)
{
    // The monitor that holds the position; else the primary (listed first).
    const RandrMonitor *on = nullptr;
    for (const RandrMonitor &monitor : m_monitors)
        if (monitor.geometry.contains(x, y)) {
            on = &monitor;
            break;
        }
    // A position outside every monitor goes to the first one listed.
    if (!on && !m_monitors.isEmpty())
        on = &m_monitors.front();
    const QRect area = on ? on->geometry : QRect();
    if (area.isEmpty()) {
        fail("the pen cannot reach the desktop: no monitor is known to place it on (the desktop's X "
             "compatibility server, XWayland, tells the driver where its monitors are)");
        return false;
    }
    // The desktop is to map the device to this monitor (once for each
    // monitor the pen comes to).
    if (on->name != m_boundMonitor) {
        m_boundMonitor = on->name;
        bindToMonitor(*on);
    }
    // The first frame after the tool left carries BTN_TOOL_PEN 1 together with the position, so
    // proximity never starts without coordinates.
    const bool entering = !m_inProximity;
    m_inProximity = true;
    const int ax = axisValue(x, area.x(), area.width()), ay = axisValue(y, area.y(), area.height());
    return entering ? writeFrame({{EV_KEY, BTN_TOOL_PEN, 1}, {EV_ABS, ABS_X, ax}, {EV_ABS, ABS_Y, ay}})
                    : writeFrame({{EV_ABS, ABS_X, ax}, {EV_ABS, ABS_Y, ay}});
}

bool UinputPointer::setButton(PointerButton button, bool pressed)
{
    if (pressed)
        m_held |= bitOf(button);
    else
        m_held &= ~bitOf(button);
    // Once nothing is held the tool leaves: the next stroke comes in anew.
    if (!pressed && !m_held && m_inProximity) {
        m_inProximity = false;
        return writeFrame({{EV_KEY, keyOf(button), 0}}) && writeFrame({{EV_KEY, BTN_TOOL_PEN, 0}});
    }
    return writeFrame({{EV_KEY, keyOf(button), pressed ? 1 : 0}});
}

} // namespace skrib::mousedriver
