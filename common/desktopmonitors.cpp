/*
 * Reads the X server's monitor list through RandR and turns each entry into a RandrMonitor.
 * Identity and label come from the EDID property of the monitor's first output, read by outputEdid
 * and handed to monitorIdentity and edidMonitorName; without an EDID both fall back to the RandR
 * name. X allocations are held in unique_ptrs whose deleters call XFree or XRRFreeMonitors.
 */
#include "desktopmonitors.h"

#include "monitoridentity.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace skrib {

namespace {

// RandR 1.5 brought the monitor list.
constexpr int kMonitorsMajor = 1;
constexpr int kMonitorsMinor = 5;

template <class T>
struct XFreeDeleter {
    void operator()(T *data) const { XFree(data); }
};

QString atomName(Display *display, Atom atom)
{
    // Atom 0 stands for no name and is never sent to the server, giving an empty string.
    std::unique_ptr<char, XFreeDeleter<char>> name(atom ? XGetAtomName(display, atom) : nullptr);
    return name ? QString::fromLatin1(name.get()) : QString();
}

// The EDID block of an output; empty when it has none (a virtual monitor).
std::vector<unsigned char> outputEdid(Display *display, RROutput output)
{
    // Passing True only looks the atom up without creating it; None means no output has published
    // an EDID.
    const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (!output || edidAtom == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The length is counted in 32-bit units, so kEdidBlockSize / 4 = 32 asks for one 128-byte
    // block.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, long(kEdidBlockSize / 4), False, False, AnyPropertyType,
                             &type, &format, &count, &after, &data) != Success)
        return {};
    // Taken into ownership before the checks so the data is freed on every return path.
    std::unique_ptr<unsigned char, XFreeDeleter<unsigned char>> owned(data);
    if (!data || format != 8 || type != XA_INTEGER)
        return {};
    return std::vector<unsigned char>(data, data + count);
}

} // namespace

QList<RandrMonitor> readRandrMonitors(Display *display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!display || !XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor)
        || major < kMonitorsMajor || (major == kMonitorsMajor && minor < kMonitorsMinor))
        return {};
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> monitors(
        XRRGetMonitors(display, DefaultRootWindow(display), True, &count), &XRRFreeMonitors);
    QList<RandrMonitor> list;
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo &info = monitors.get()[i];
        RandrMonitor monitor;
        monitor.geometry = QRect(info.x, info.y, info.width, info.height);
        monitor.primary = info.primary;
        monitor.name = atomName(display, info.name);
        // A monitor with no outputs passes output 0, which outputEdid answers with an empty block,
        // so its identity takes the name form.
        const std::vector<unsigned char> edid = outputEdid(display, info.noutput > 0 ? info.outputs[0] : 0);
        monitor.identity = monitorIdentity(edid.data(), edid.size(), monitor.name);
        monitor.label = edidMonitorName(edid.data(), edid.size());
        if (monitor.label.isEmpty())
            monitor.label = monitor.name;
        list.append(monitor);
    }
    // stable_partition moves the primary monitor to the front while the others keep the server's
    // order.
    std::stable_partition(list.begin(), list.end(), [](const RandrMonitor &m) { return m.primary; });
    return list;
}

} // namespace skrib
