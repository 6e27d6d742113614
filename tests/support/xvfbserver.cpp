/*
 * Picks a display number that is free and claimed under a file lock, builds Xvfb's arguments, and
 * start launches Xvfb and waits until an X connection succeeds. setMonitors runs xrandr against
 * the display, while setOutputEdid and probe open their own Xlib connection and close it before
 * returning. The destructor stops the server and only then gives up the claim on the number.
 */
#include "xvfbserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace skrib::test {

XvfbServer::XvfbServer(int width, int height, int screens)
{
    // A display number nobody else uses (no X lock file, no socket) and no
    // other test has claimed.
    for (int n = 90; n < 190 && m_number < 0; ++n) {
        // Each number has a claim file in /tmp; the lock taken on it lasts as long as the
        // descriptor stays open in m_claim, so parallel test processes skip numbers already
        // claimed.
        const QByteArray claim = QStringLiteral("/tmp/.skrib-test-display-%1.claim").arg(n).toLatin1();
        const int fd = ::open(claim.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        // A number is also skipped when an X server's lock file or socket for it exists, so a
        // display :90 already in use leads to :91 being tried. When no number from 90 to 189
        // qualifies, m_number keeps its initial value.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
            ::close(fd);
            continue;
        }
        m_number = n;
        m_claim = fd;
    }
    // -noreset keeps Xvfb from resetting when its last client disconnects, which the short probing
    // connections would otherwise cause.
    m_arguments = {display(), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")};
    for (int s = 0; s < screens; ++s)
        m_arguments << QStringLiteral("-screen") << QString::number(s) << QStringLiteral("%1x%2x24").arg(width).arg(height);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies leaves no display behind (it would hold the test's output open).
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    start();
}

namespace {

// Runs xrandr on the display; its output, or nothing when it failed.
std::optional<QString> runXrandr(const QString &display, const QStringList &arguments)
{
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), QStringList{QStringLiteral("--display"), display} + arguments);
    // A failure, or no end within 10 s, prints xrandr's error output and gives nothing.
    if (!xrandr.waitForFinished(10000) || xrandr.exitStatus() != QProcess::NormalExit || xrandr.exitCode() != 0) {
        std::fprintf(stderr, "xrandr %s failed: %s\n", qPrintable(arguments.join(' ')),
                     xrandr.readAllStandardError().constData());
        return std::nullopt;
    }
    return QString::fromLocal8Bit(xrandr.readAllStandardOutput());
}

} // namespace

bool XvfbServer::setMonitors(const QList<Monitor> &monitors) const
{
    // " 0: *LAPTOP 1366/361x768/203+0+0  screen": the name is the third word, without its star.
    const auto listed = runXrandr(display(), {QStringLiteral("--listmonitors")});
    if (!listed)
        return false;
    // mid(1) skips the listing's first line, the header, before any monitor lines.
    for (const QString &line : listed->split('\n').mid(1)) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        // words[0] is the index such as "0:" and words[1] the name, without the '*' that marks the
        // primary. Every existing monitor is deleted before the new ones are set.
        if (words.size() >= 2 && !runXrandr(display(), {QStringLiteral("--delmonitor"), words[1].mid(words[1].startsWith('*') ? 1 : 0)}))
            return false;
    }
    bool first = true;
    for (const Monitor &m : monitors) {
        // Sizes in millimetres at 96 dots an inch.
        const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                     .arg(m.width)
                                     .arg(m.width * 254 / 960)
                                     .arg(m.height)
                                     .arg(m.height * 254 / 960)
                                     .arg(m.x)
                                     .arg(m.y);
        // The first monitor takes the output named "screen" and the later ones none; a leading '*'
        // on the name makes it primary.
        if (!runXrandr(display(), {QStringLiteral("--setmonitor"), (m.primary ? QStringLiteral("*") : QString()) + m.name,
                                   geometry, first ? QStringLiteral("screen") : QStringLiteral("none")}))
            return false;
        first = false;
    }
    return true;
}

bool XvfbServer::setOutputEdid(const unsigned char *edid, std::size_t size) const
{
    Display *display = XOpenDisplay(this->display().toLatin1().constData());
    if (!display)
        return false;
    // Only the first output gets the EDID; a display that cannot be opened, or one with no
    // outputs, returns false.
    XRRScreenResources *resources = XRRGetScreenResources(display, DefaultRootWindow(display));
    const bool hasOutput = resources && resources->noutput > 0;
    if (hasOutput)
        XRRChangeOutputProperty(display, resources->outputs[0], XInternAtom(display, RR_PROPERTY_RANDR_EDID, False),
                                XA_INTEGER, 8, PropModeReplace, edid, int(size));
    if (resources)
        XRRFreeScreenResources(resources);
    // Waits for the server to handle the property change before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return hasOutput;
}

XvfbServer::~XvfbServer()
{
    stop();
    // Closing the claim descriptor releases its lock, so another test can take this display
    // number.
    if (m_claim >= 0)
        ::close(m_claim);
}

bool XvfbServer::start()
{
    m_process.start(QStringLiteral("Xvfb"), m_arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    // Ready means a client can connect, polled every 50 ms for up to 10 s.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (Display *d = XOpenDisplay(display().toLatin1().constData())) {
            XCloseDisplay(d);
            m_ready = true;
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void XvfbServer::stop()
{
    // Cleared first, so isRunning reads false even when Xvfb has to be killed.
    m_ready = false;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

XvfbServer::Pointer XvfbServer::probe() const
{
    Pointer pointer;
    Display *d = XOpenDisplay(display().toLatin1().constData());
    if (!d)
        return pointer;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    // Asks for the pointer on screen 0's root window, giving root-relative coordinates and the
    // button mask; when the display cannot be opened, a default Pointer is returned.
    XQueryPointer(d, RootWindow(d, 0), &root, &child, &pointer.x, &pointer.y, &wx, &wy, &pointer.buttons);
    XCloseDisplay(d);
    return pointer;
}

} // namespace skrib::test
