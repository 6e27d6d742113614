#include "xvfbserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <X11/Xlib.h>

#include <csignal>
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
        const QByteArray claim = QStringLiteral("/tmp/.skrib-test-display-%1.claim").arg(n).toLatin1();
        const int fd = ::open(claim.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
            ::close(fd);
            continue;
        }
        m_number = n;
        m_claim = fd;
    }
    m_arguments = {display(), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")};
    for (int s = 0; s < screens; ++s)
        m_arguments << QStringLiteral("-screen") << QString::number(s) << QStringLiteral("%1x%2x24").arg(width).arg(height);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies leaves no display behind (it would hold the test's output open).
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    start();
}

XvfbServer::~XvfbServer()
{
    stop();
    if (m_claim >= 0)
        ::close(m_claim);
}

bool XvfbServer::start()
{
    m_process.start(QStringLiteral("Xvfb"), m_arguments);
    if (!m_process.waitForStarted(5000))
        return false;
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
    XQueryPointer(d, RootWindow(d, 0), &root, &child, &pointer.x, &pointer.y, &wx, &wy, &pointer.buttons);
    XCloseDisplay(d);
    return pointer;
}

} // namespace skrib::test
