/*
 * Opens a separate X connection to a display and reports its windows as another client sees them.
 * windows() syncs, then walks the tree depth-first from the root; find, waitFor and trayIcon each
 * work on a fresh snapshot from it, and waitFor polls every 10 ms. click and key send XTest input
 * and end with XSync, so the server has the input when they return. With no connection every call
 * but screenshot returns empty or does nothing; screenshot runs the import tool with the display's
 * name.
 */
#include "xwindows.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace skrib::test {

namespace {

Display *dpy(void *display) { return static_cast<Display *>(display); }

// Windows come and go while the tree is walked: a window gone between the
// query and the look at it is no error of the test's.
int ignoreGoneWindows(Display *, XErrorEvent *) { return 0; }

// Appends the window, then recurses into each child in the order XQueryTree returns them (bottom
// of the stacking order first), so every parent comes before its descendants; a window whose
// attributes cannot be read is left out with its whole subtree.
void collect(Display *d, Window window, Window parent, std::vector<XWindow> &out)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes))
        return;
    XWindow info;
    info.id = window;
    info.parent = parent;
    int x = 0, y = 0;
    Window child;
    // Translating the window's own origin to the root gives its position in root coordinates
    // however deeply it is nested; x and y start at 0, so a failed call leaves the origin.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    info.geometry = QRect(x, y, attributes.width, attributes.height);
    info.viewable = attributes.map_state == IsViewable;
    info.overrideRedirect = attributes.override_redirect;
    char *name = nullptr;
    if (XFetchName(d, window, &name) && name) {
        info.name = QString::fromUtf8(name);
        XFree(name);
    }
    XClassHint hint{};
    if (XGetClassHint(d, window, &hint)) {
        info.className = QString::fromLatin1(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    out.push_back(info);
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, window, &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            collect(d, children[i], window, out);
        if (children)
            XFree(children);
    }
}

} // namespace

XClient::XClient(const QString &display) : m_name(display)
{
    m_display = XOpenDisplay(display.toLatin1().constData());
    // Xlib's error handler is process-wide: this replaces the default one, which would end the
    // test, for every connection in the process.
    XSetErrorHandler(ignoreGoneWindows);
}

XClient::~XClient()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

std::vector<XWindow> XClient::windows() const
{
    std::vector<XWindow> out;
    if (!m_display)
        return out;
    // Waits until the server has handled this connection's earlier requests, such as a fake click,
    // before the tree is read.
    XSync(dpy(m_display), False);
    collect(dpy(m_display), DefaultRootWindow(dpy(m_display)), 0, out);
    return out;
}

std::vector<QString> XClient::atoms(unsigned long window, const char *property) const
{
    std::vector<QString> names;
    auto *display = static_cast<Display *>(m_display);
    if (!display)
        return names;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The length is in 32-bit units, so at most 64 atoms are read.
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) != Success)
        return names;
    if (type == XA_ATOM && format == 32)
        for (unsigned long i = 0; i < count; ++i) {
            char *name = XGetAtomName(display, reinterpret_cast<Atom *>(data)[i]);
            names.push_back(QString::fromLatin1(name));
            XFree(name);
        }
    if (data)
        XFree(data);
    return names;
}

std::optional<XWindow> XClient::find(const std::function<bool(const XWindow &)> &match) const
{
    for (const XWindow &w : windows())
        if (match(w))
            return w;
    return std::nullopt;
}

std::optional<XWindow> XClient::waitFor(const std::function<bool(const XWindow &)> &match, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        if (auto found = find(match))
            return found;
        QThread::msleep(10);
    } while (!deadline.hasExpired());
    // One more look after the deadline, so a window mapped during the last sleep still counts; a
    // timeout of 0 gives exactly two looks.
    return find(match);
}

std::optional<XWindow> XClient::trayIcon() const
{
    const std::vector<XWindow> all = windows();
    const auto panel = std::find_if(all.begin(), all.end(), [](const XWindow &w) { return w.name == "panel"; });
    if (panel == all.end())
        return std::nullopt;
    auto inPanel = [&](const XWindow &w) {
        // Climbs parent links through the snapshot until it reaches the panel, the root (parent 0)
        // or an ancestor missing from the snapshot.
        for (unsigned long up = w.parent; up != 0;) {
            if (up == panel->id)
                return true;
            const auto parent = std::find_if(all.begin(), all.end(), [up](const XWindow &p) { return p.id == up; });
            up = parent == all.end() ? 0 : parent->parent;
        }
        return false;
    };
    for (const XWindow &w : all)
        if (w.viewable && !w.className.isEmpty() && w.className != "trayer" && inPanel(w))
            return w;
    return std::nullopt;
}

void XClient::click(int x, int y, int button) const
{
    if (!m_display)
        return;
    Display *d = dpy(m_display);
    // The pointer is moved in root coordinates before the press and release, so the click lands at
    // x, y.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XTestFakeButtonEvent(d, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(d, unsigned(button), False, CurrentTime);
    XSync(d, False);
}

void XClient::key(const char *keysym) const
{
    if (!m_display)
        return;
    Display *d = dpy(m_display);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

void XClient::focus(unsigned long window) const
{
    if (!m_display)
        return;
    XSetInputFocus(dpy(m_display), Window(window), RevertToParent, CurrentTime);
    XSync(dpy(m_display), False);
}

bool XClient::screenshot(const QString &path) const
{
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    import.setProcessEnvironment(env);
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // A run longer than 15 s, a failed start or a non-zero exit gives false.
    return import.waitForFinished(15000) && import.exitCode() == 0;
}

} // namespace skrib::test
