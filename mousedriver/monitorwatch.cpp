/*
 * Keeps the monitor list current over a display connection separate from the pointer's. The
 * constructor subscribes to RandR and root-window notifications and watches the connection's
 * socket, so readEvents runs only when the server sends something; it drains the queue and
 * re-reads monitors only if a relevant event came. readMonitors emits monitorsChanged only when
 * the list actually differs. When the connection is lost, a flag set by the exit handler makes
 * readEvents stop watching and close the display; monitors() then keeps its last list.
 */
#include "monitorwatch.h"

#include <QDebug>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace skrib::mousedriver {

MonitorWatch::MonitorWatch(QObject *parent) : QObject(parent)
{
    m_display = XOpenDisplay(nullptr);
    int errorBase = 0;
    // On failure there is no notifier and the list stays empty; a display opened without RandR is
    // still closed by the destructor.
    if (!m_display || !XRRQueryExtension(m_display, &m_eventBase, &errorBase)) {
        qWarning() << "the desktop's monitors cannot be watched: no display with RandR";
        return;
    }
    // A lost display must not end the driver (Xlib's default): the
    // pointer's connection decides what that means; this watch just stops.
    XSetIOErrorExitHandler(m_display, &MonitorWatch::onConnectionLost, this);
    // Outputs plugged and modes changed come as RandR's notifications;
    // monitors set or removed only as a configure event of the root window.
    XRRSelectInput(m_display, DefaultRootWindow(m_display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask
                       | RROutputPropertyNotifyMask);
    XSelectInput(m_display, DefaultRootWindow(m_display), StructureNotifyMask);
    // Without the flush the selection requests could sit in Xlib's buffer, and no notifications
    // would arrive.
    XFlush(m_display);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &MonitorWatch::readEvents);
    // The first read happens here, so monitors() is filled before main first asks for it.
    readMonitors();
}

MonitorWatch::~MonitorWatch()
{
    // The notifier goes first so that it never watches a socket that has already been closed.
    m_notifier.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

void MonitorWatch::onConnectionLost(Display *, void *self)
{
    static_cast<MonitorWatch *>(self)->m_lost = true;
}

void MonitorWatch::readEvents()
{
    bool changed = false;
    while (!m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == m_eventBase + RRScreenChangeNotify || event.type == m_eventBase + RRNotify
            || event.type == ConfigureNotify) {
            // This updates Xlib's cached screen size, which is the only state these events change
            // on this side.
            XRRUpdateConfiguration(&event);
            changed = true;
        }
    }
    if (m_lost) {
        qWarning() << "the display went away: the desktop's monitors are no longer watched";
        m_notifier.reset();
        XCloseDisplay(m_display);
        m_display = nullptr;
        return;
    }
    if (changed)
        readMonitors();
}

void MonitorWatch::readMonitors()
{
    QList<RandrMonitor> monitors = readRandrMonitors(m_display);
    // An event that leaves the list unchanged, such as a property notification, sends nothing to
    // the service.
    if (monitors == m_monitors)
        return;
    m_monitors = std::move(monitors);
    for (const RandrMonitor &monitor : std::as_const(m_monitors))
        qDebug().noquote() << "monitor" << monitor.name << monitor.identity << monitor.geometry
                           << (monitor.primary ? "primary" : "");
    emit monitorsChanged();
}

} // namespace skrib::mousedriver
